#include "files.hpp"

#include "mapping_guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

namespace zorpkg {
namespace {

// What an Output gathers before it writes.
constexpr std::size_t OUTPUT_BUFFER_BYTES = std::size_t{1} << 20U;

std::unexpected<zor::PackageError> os_error(int code) {
  return std::unexpected(zor::PackageError::io(std::error_code(code, std::generic_category())));
}

// The refusal of an input beyond the limit `max_bytes`, with its `size` when
// it is known.
std::unexpected<zor::PackageError> larger_than_limit(zor::FileError error, std::optional<std::uint64_t> size,
                                                     std::uint64_t max_bytes) {
  auto detail = size ? fmt::format("{} bytes, more than the limit of {} bytes", *size, max_bytes)
                     : fmt::format("more than the limit of {} bytes", max_bytes);
  return std::unexpected(zor::PackageError::io(zor::make_error_code(error)).with_detail(std::move(detail)));
}

// The one test of the size limit. `size` is a regular file's size, or what
// a stream delivered, which stops one byte past the limit, so that only the
// limit says something then.
zor::Result<void> check_input_size(std::uint64_t size, std::uint64_t max_bytes, bool stream) {
  if (size <= max_bytes) {
    return {};
  }
  return larger_than_limit(zor::FileError::InputTooLarge, stream ? std::nullopt : std::optional(size), max_bytes);
}

// Reads the stream `fd` as far as `extent` says (a Prefix: `prefix_bytes`),
// refusing it beyond `max_bytes`.
zor::Result<std::vector<std::uint8_t>> read_stream(int fd, zor::InputExtent extent, std::uint64_t max_bytes,
                                                   std::uint64_t prefix_bytes) {
  if (extent == zor::InputExtent::Message) {
    // The message layer reads no further than the segment table declares,
    // and refuses a declaration beyond the limit itself.
    auto bytes = zor::read_descriptor(fd, extent, max_bytes);
    if (const auto* code = bytes ? nullptr : bytes.error().io_error();
        code != nullptr && *code == zor::FileError::MessageTooLarge) {
      return larger_than_limit(zor::FileError::MessageTooLarge, std::nullopt, max_bytes);
    }
    return bytes;
  }
  // One byte past the limit tells whether the input goes on.
  const std::uint64_t wanted = extent == zor::InputExtent::Prefix ? prefix_bytes : UINT64_MAX;
  const std::uint64_t past_limit = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
  auto bytes = zor::read_descriptor(fd, zor::InputExtent::Prefix, std::min(wanted, past_limit));
  if (!bytes) {
    return bytes;
  }
  if (auto within = check_input_size(bytes->size(), max_bytes, true); !within) {
    return zor::forward_error(std::move(within));
  }
  return bytes;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  [[nodiscard]] int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

void remove_outputs_and_end(int signal) {
  zor::remove_pending_output_files();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

InputBytes::InputBytes(InputBytes&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      guard_slot_(std::exchange(other.guard_slot_, -1)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      mapped_status_(other.mapped_status_),
      copy_(std::move(other.copy_)),
      bytes_(std::exchange(other.bytes_, {})) {}

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
  if (this != &other) {
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    guard_slot_ = std::exchange(other.guard_slot_, -1);
    descriptor_ = std::exchange(other.descriptor_, -1);
    mapped_status_ = other.mapped_status_;
    copy_ = std::move(other.copy_);
    bytes_ = std::exchange(other.bytes_, {});
  }
  return *this;
}

InputBytes::~InputBytes() { release(); }

void InputBytes::release() noexcept {
  if (mapping_ != nullptr) {
    release_mapping(std::exchange(guard_slot_, -1));
    ::munmap(std::exchange(mapping_, nullptr), mapping_size_);
  }
  if (descriptor_ >= 0) {
    ::close(std::exchange(descriptor_, -1));
  }
}

zor::Result<void> InputBytes::check_unchanged() const {
  if (mapping_ == nullptr) {
    return {};
  }
  struct stat now {};
  const bool modified = ::fstat(descriptor_, &now) != 0 || now.st_size != mapped_status_.st_size ||
                        now.st_mtim.tv_sec != mapped_status_.st_mtim.tv_sec ||
                        now.st_mtim.tv_nsec != mapped_status_.st_mtim.tv_nsec;
  if (modified || mapping_faulted(guard_slot_)) {
    return std::unexpected(zor::PackageError::io(zor::make_error_code(zor::FileError::ChangedWhileRead)));
  }
  return {};
}

zor::Result<InputBytes> read_input(const std::string& path, zor::InputExtent extent, std::uint64_t max_bytes,
                                   std::uint64_t prefix_bytes) {
  InputBytes input;
  const auto copy_stream = [&](int fd) -> zor::Result<InputBytes> {
    auto bytes = read_stream(fd, extent, max_bytes, prefix_bytes);
    if (!bytes) {
      return zor::forward_error(std::move(bytes));
    }
    input.copy_ = std::move(*bytes);
    const auto size = input.copy_.size();
    input.copy_.resize(size + INPUT_PADDING);
    input.bytes_ = std::span(input.copy_).first(size);
    return std::move(input);
  };
  if (path == STANDARD_STREAM) {
    return copy_stream(STDIN_FILENO);
  }
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return os_error(errno);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return os_error(errno);
  }
  // Pipes, devices and files whose size says nothing are streams.
  if (!S_ISREG(status.st_mode) || status.st_size == 0) {
    return copy_stream(file.get());
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (auto within = check_input_size(size, max_bytes, false); !within) {
    return zor::forward_error(std::move(within));
  }
  // The padding: the zeros at the end of the file's last page, or when
  // they are too few, a page of zeros after the file, reserved with it.
  const auto file_size = static_cast<std::size_t>(size);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t file_pages = (file_size + page - 1) / page * page;
  const std::size_t mapping_size = file_pages - file_size >= INPUT_PADDING ? file_pages : file_pages + page;
  void* address = ::mmap(nullptr, mapping_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) {
    return os_error(errno);
  }
  if (::mmap(address, file_size, PROT_READ, MAP_PRIVATE | MAP_FIXED, file.get(), 0) == MAP_FAILED) {
    const int error = errno;
    ::munmap(address, mapping_size);
    return os_error(error);
  }
  // A mapping that no guard watches would end the process if its file were
  // cut: with every guard taken, the file is read into memory instead.
  const int guard_slot = guard_mapping(address, file_size);
  if (guard_slot < 0) {
    ::munmap(address, mapping_size);
    return copy_stream(file.get());
  }
  input.mapping_ = address;
  input.mapping_size_ = mapping_size;
  input.guard_slot_ = guard_slot;
  input.descriptor_ = file.release();
  input.mapped_status_ = status;
  input.bytes_ = {static_cast<const std::uint8_t*>(address), file_size};
  if (extent == zor::InputExtent::Prefix) {
    input.bytes_ = input.bytes_.first(static_cast<std::size_t>(std::min(size, prefix_bytes)));
  }
  return input;
}

bool is_stream_input(const std::string& path) {
  struct stat status {};
  const int found = path == STANDARD_STREAM ? ::fstat(STDIN_FILENO, &status) : ::stat(path.c_str(), &status);
  // A name that cannot be examined is not a stream; opening it reports why.
  return found == 0 && (!S_ISREG(status.st_mode) || status.st_size == 0);
}

DescriptorReader::int_type DescriptorReader::underflow() {
  if (failure_) {
    return traits_type::eof();
  }
  // At the limit, one more byte tells whether the input goes on.
  const std::uint64_t remaining = max_bytes_ - std::min(taken_, max_bytes_);
  const std::size_t wanted =
      remaining == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer_.size()));
  ssize_t got = 0;
  do {
    got = ::read(fd_, buffer_.data(), wanted);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    failure_.emplace(zor::PackageError::io(std::error_code(errno, std::generic_category())));
    return traits_type::eof();
  }
  if (got == 0) {
    return traits_type::eof();
  }
  taken_ += static_cast<std::uint64_t>(got);
  if (auto within = check_input_size(taken_, max_bytes_, true); !within) {
    failure_.emplace(std::move(within.error()));
    return traits_type::eof();
  }
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(buffer_[0]);
}

std::span<const std::uint8_t> DescriptorReader::peek() {
  if (gptr() == egptr()) {
    underflow();
  }
  return {reinterpret_cast<const std::uint8_t*>(gptr()), static_cast<std::size_t>(egptr() - gptr())};
}

zor::Result<Output> Output::open(const std::string& path) {
  if (path == STANDARD_STREAM) {
    return Output(std::nullopt);
  }
  auto file = zor::OutputFile::open(path);
  if (!file) {
    return zor::forward_error(std::move(file));
  }
  return Output(std::move(*file));
}

zor::Result<void> Output::write(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > OUTPUT_BUFFER_BYTES) {
    if (auto flushed = flush(); !flushed) {
      return flushed;
    }
    if (bytes.size() >= OUTPUT_BUFFER_BYTES) {
      return file_ ? file_->write(bytes) : zor::write_descriptor(STDOUT_FILENO, bytes);
    }
  }
  try {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return os_error(ENOMEM);
  }
  return {};
}

zor::Result<void> Output::write(std::string_view text) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

zor::Result<void> Output::flush() {
  auto written = file_ ? file_->write(buffer_) : zor::write_descriptor(STDOUT_FILENO, buffer_);
  buffer_.clear();
  return written;
}

zor::Result<void> Output::commit() {
  if (auto flushed = flush(); !flushed) {
    return flushed;
  }
  return file_ ? file_->commit() : zor::Result<void>();
}

zor::Result<void> write_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  auto output = Output::open(path);
  if (!output) {
    return zor::forward_error(std::move(output));
  }
  if (auto written = output->write(bytes); !written) {
    return written;
  }
  return output->commit();
}

zor::Result<void> write_output(const std::string& path, std::string_view text) {
  return write_output(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

zor::Result<void> finish_standard_output() {
  std::cout.flush();
  const bool stream_failed = !std::cout.good() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int stream_error = errno;
  // close reports what a device or a remote file system kept until then; a
  // standard output that was never open has nothing to report.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
    return os_error(errno);
  }
  if (stream_failed) {
    return os_error(stream_error != 0 ? stream_error : EIO);
  }
  return {};
}

void remove_outputs_on_signals() noexcept {
  struct sigaction action {};
  action.sa_handler = remove_outputs_and_end;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaddset(&action.sa_mask, signal);
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace zorpkg
