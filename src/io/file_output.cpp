// Output that replaces a file whole or not at all, and writes devices and
// FIFOs in place.
#include "base/failure.hpp"

#include <zor/package/files.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zor {
namespace {

// The names of the temporary files not yet renamed or removed, for the
// cleanup that signal handlers run. Each name is a copy that only its slot
// owns, so the cleanup reads no memory that the rest of the program frees.
constexpr std::size_t PENDING_SLOTS = 64;
constexpr int NO_SLOT = -1;
std::array<std::atomic<char*>, PENDING_SLOTS> pending_names{};

int register_pending(const std::string& name) {
  char* copy = ::strdup(name.c_str());
  if (copy == nullptr) {
    return NO_SLOT;
  }
  for (std::size_t slot = 0; slot < PENDING_SLOTS; ++slot) {
    char* expected = nullptr;
    if (pending_names[slot].compare_exchange_strong(expected, copy)) {
      return static_cast<int>(slot);
    }
  }
  std::free(copy);
  return NO_SLOT;
}

void unregister_pending(int slot) noexcept {
  if (slot != NO_SLOT) {
    std::free(pending_names[static_cast<std::size_t>(slot)].exchange(nullptr));
  }
}

// The signals whose handlers remove pending files.
constexpr std::array<int, 3> CLEANUP_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

void remove_outputs_and_end(int signal) {
  remove_pending_output_files();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// The file a chain of symbolic links ends at, which need not exist yet.
// Relative link contents are taken from the link's own directory.
Result<std::filesystem::path> follow_links(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return path;
    }
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (length < 0) {
      return os_error(errno);
    }
    const std::filesystem::path next(std::string(target.data(), static_cast<std::size_t>(length)));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return os_error(ELOOP);
}

// The permission bits a file created now gets, 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666U & ~mask);
}

Result<void> sync_directory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return os_error(errno);
  }
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a directory; the rename stands there.
  if (synced != 0 && error != EINVAL) {
    return os_error(error);
  }
  return {};
}

}  // namespace

Result<void> write_descriptor(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_error(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Result<OutputFile> OutputFile::open(const std::filesystem::path& path) {
  auto target = follow_links(path);
  if (!target) {
    return forward_error(std::move(target));
  }
  struct stat status {};
  const bool exists = ::stat(target->c_str(), &status) == 0;
  if (!exists && errno != ENOENT) {
    return os_error(errno);
  }
  if (exists && S_ISDIR(status.st_mode)) {
    return os_error(EISDIR);
  }
  if (exists && !S_ISREG(status.st_mode)) {
    const int fd = ::open(target->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      return os_error(errno);
    }
    return OutputFile(fd, std::move(*target), {});
  }
  try {
    std::string temporary =
        (target->parent_path() / ("." + target->filename().string() + ".XXXXXX")).string();
    // The signals whose handlers remove pending files wait until the new
    // file is registered, so that none comes between.
    sigset_t cleanup_signals;
    sigset_t former;
    ::sigemptyset(&cleanup_signals);
    for (const int signal : CLEANUP_SIGNALS) {
      ::sigaddset(&cleanup_signals, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &cleanup_signals, &former);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    const int error = errno;
    std::optional<OutputFile> output;
    if (fd >= 0) {
      output.emplace(OutputFile(fd, std::move(*target), std::move(temporary)));
    }
    ::pthread_sigmask(SIG_SETMASK, &former, nullptr);
    if (fd < 0) {
      return os_error(error);
    }
    const mode_t mode = exists ? static_cast<mode_t>(status.st_mode & 07777U) : new_file_mode();
    if (::fchmod(fd, mode) != 0) {
      return os_error(errno);
    }
    return std::move(*output);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
}

OutputFile::OutputFile(int descriptor, std::filesystem::path target, std::string temporary)
    : descriptor_(descriptor),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      pending_slot_(temporary_.empty() ? NO_SLOT : register_pending(temporary_)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : ByteSink(std::move(other)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      pending_slot_(std::exchange(other.pending_slot_, NO_SLOT)) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (descriptor_ >= 0) {
    ::close(std::exchange(descriptor_, -1));
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  unregister_pending(std::exchange(pending_slot_, NO_SLOT));
}

Result<void> OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (descriptor_ < 0) {
    return os_error(EBADF);
  }
  return write_descriptor(descriptor_, bytes);
}

Result<void> OutputFile::commit() {
  if (descriptor_ < 0) {
    return os_error(EBADF);
  }
  if (!temporary_.empty() && ::fsync(descriptor_) != 0) {
    const int error = errno;
    discard();
    return os_error(error);
  }
  // close reports the write errors that some file systems and devices
  // keep until then.
  if (::close(std::exchange(descriptor_, -1)) != 0) {
    const int error = errno;
    discard();
    return os_error(error);
  }
  if (temporary_.empty()) {
    return {};
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    return os_error(error);
  }
  // Renamed first and forgotten second: a signal in between removes a
  // name that no longer exists, which does no harm.
  temporary_.clear();
  unregister_pending(std::exchange(pending_slot_, NO_SLOT));
  return sync_directory(target_.parent_path());
}

void remove_pending_output_files() noexcept {
  for (auto& name : pending_names) {
    if (const char* pending = name.load(); pending != nullptr) {
      ::unlink(pending);
    }
  }
}

void remove_outputs_on_signals() noexcept {
  struct sigaction action {};
  action.sa_handler = remove_outputs_and_end;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : CLEANUP_SIGNALS) {
    ::sigaddset(&action.sa_mask, signal);
  }
  for (const int signal : CLEANUP_SIGNALS) {
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace zor
