// Files mapped where they lie, with the padding a parser reads ahead into,
// and streams read into memory in their place.
#include "base/failure.hpp"
#include "io/file_version.hpp"
#include "io/input_limit.hpp"
#include "io/mapping_guard.hpp"

#include <zor/package/mapped_file.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace zor {
namespace {

// Reads the stream `fd` as far as `extent` says (a Prefix: `prefix_bytes`),
// refusing it beyond `max_bytes`.
Result<std::vector<std::uint8_t>> read_stream_bytes(int fd, InputExtent extent, std::uint64_t max_bytes,
                                                    std::uint64_t prefix_bytes) {
  if (extent == InputExtent::Message) {
    // The message layer reads no further than the segment table declares,
    // and refuses a declaration beyond the limit itself.
    auto bytes = read_descriptor(fd, extent, max_bytes);
    if (const auto* code = bytes ? nullptr : bytes.error().io_error();
        code != nullptr && *code == FileError::MessageTooLarge) {
      return larger_than_limit(FileError::MessageTooLarge, std::nullopt, max_bytes);
    }
    return bytes;
  }
  // One byte past the limit tells whether the input goes on; only the limit
  // says something then.
  const std::uint64_t wanted = extent == InputExtent::Prefix ? prefix_bytes : UINT64_MAX;
  const std::uint64_t past_limit = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
  auto bytes = read_descriptor(fd, InputExtent::Prefix, std::min(wanted, past_limit));
  if (bytes && bytes->size() > max_bytes) {
    return larger_than_limit(FileError::InputTooLarge, std::nullopt, max_bytes);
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

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)),
      guard_slot_(std::exchange(other.guard_slot_, -1)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      mapped_status_(other.mapped_status_),
      name_(std::move(other.name_)),
      copy_(std::move(other.copy_)),
      bytes_(std::exchange(other.bytes_, {})) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    guard_slot_ = std::exchange(other.guard_slot_, -1);
    descriptor_ = std::exchange(other.descriptor_, -1);
    mapped_status_ = other.mapped_status_;
    name_ = std::move(other.name_);
    copy_ = std::move(other.copy_);
    bytes_ = std::exchange(other.bytes_, {});
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() noexcept {
  if (mapping_ != nullptr) {
    release_mapping(std::exchange(guard_slot_, -1));
    ::munmap(std::exchange(mapping_, nullptr), mapping_size_);
  }
  if (descriptor_ >= 0) {
    ::close(std::exchange(descriptor_, -1));
  }
}

Result<void> MappedFile::check_unchanged() const {
  if (mapping_ == nullptr) {
    return {};
  }
  struct stat now {};
  const bool modified = ::fstat(descriptor_, &now) != 0 || !same_version(mapped_status_, now);
  if (modified || mapping_faulted(guard_slot_)) {
    return std::unexpected(PackageError::io(make_error_code(FileError::ChangedWhileRead)).in_file(name_));
  }
  return {};
}

Result<MappedFile> MappedFile::copied(Result<std::vector<std::uint8_t>> bytes) {
  if (!bytes) {
    return forward_error(std::move(bytes));
  }
  MappedFile input;
  input.copy_ = std::move(*bytes);
  const auto size = input.copy_.size();
  input.copy_.resize(size + BYTE_PADDING);
  input.bytes_ = std::span(input.copy_).first(size);
  return input;
}

Result<MappedFile> MappedFile::read_stream(int fd, InputExtent extent, std::uint64_t max_bytes,
                                           std::uint64_t prefix_bytes) {
  return copied(read_stream_bytes(fd, extent, max_bytes, prefix_bytes));
}

Result<MappedFile> MappedFile::open(const std::filesystem::path& path, InputExtent extent, std::uint64_t max_bytes,
                                    std::uint64_t prefix_bytes) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return std::unexpected(os_error(errno).error().in_file(path.string()));
  }
  return of_descriptor(file.release(), path.string(), extent, max_bytes, prefix_bytes);
}

Result<MappedFile> MappedFile::open_input(std::string_view name, InputExtent extent, std::uint64_t max_bytes,
                                          std::uint64_t prefix_bytes) {
  if (name != STANDARD_INPUT) {
    return open(std::filesystem::path(name), extent, max_bytes, prefix_bytes);
  }
  auto input = read_stream(STDIN_FILENO, extent, max_bytes, prefix_bytes);
  if (!input) {
    return std::unexpected(std::move(input.error()).in_file(std::string(STANDARD_INPUT_NAME)));
  }
  input->name_ = STANDARD_INPUT_NAME;
  return input;
}

Result<MappedFile> MappedFile::of_descriptor(int fd, const std::string& name, InputExtent extent,
                                             std::uint64_t max_bytes, std::uint64_t prefix_bytes) {
  Descriptor file(fd);
  const auto about_name = [&](PackageError error) { return std::move(error).in_file(name); };
  const auto read_as_stream = [&]() -> Result<MappedFile> {
    auto input = read_stream(file.get(), extent, max_bytes, prefix_bytes);
    if (!input) {
      return std::unexpected(about_name(std::move(input.error())));
    }
    input->name_ = name;
    return input;
  };
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return std::unexpected(about_name(os_error(errno).error()));
  }
  // Pipes, devices and files whose size says nothing are streams.
  if (!S_ISREG(status.st_mode) || status.st_size == 0) {
    return read_as_stream();
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > max_bytes) {
    return std::unexpected(about_name(larger_than_limit(FileError::InputTooLarge, size, max_bytes).error()));
  }
  // The padding: the zeros at the end of the file's last page, or when
  // they are too few, a page of zeros after the file, reserved with it.
  const auto file_size = static_cast<std::size_t>(size);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t file_pages = (file_size + page - 1) / page * page;
  const std::size_t mapping_size = file_pages - file_size >= BYTE_PADDING ? file_pages : file_pages + page;
  void* address = ::mmap(nullptr, mapping_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) {
    return std::unexpected(about_name(os_error(errno).error()));
  }
  if (::mmap(address, file_size, PROT_READ, MAP_PRIVATE | MAP_FIXED, file.get(), 0) == MAP_FAILED) {
    const int error = errno;
    ::munmap(address, mapping_size);
    return std::unexpected(about_name(os_error(error).error()));
  }
  // A mapping that no guard watches would end the process if its file were
  // cut: with every guard taken, the file is read into memory instead.
  const int guard_slot = guard_mapping(address, file_size);
  if (guard_slot < 0) {
    ::munmap(address, mapping_size);
    return read_as_stream();
  }
  MappedFile input;
  input.mapping_ = address;
  input.mapping_size_ = mapping_size;
  input.guard_slot_ = guard_slot;
  input.descriptor_ = file.release();
  input.mapped_status_ = status;
  input.name_ = name;
  input.bytes_ = {static_cast<const std::uint8_t*>(address), file_size};
  // A package view told of the mapping reads the records of the file with
  // pread, leaving the rest of the mapping untouched; what is touched comes
  // in small pages.
  ::madvise(address, file_size, MADV_NOHUGEPAGE);
  if (extent == InputExtent::Prefix) {
    input.bytes_ = input.bytes_.first(static_cast<std::size_t>(std::min(size, prefix_bytes)));
  }
  return input;
}

std::optional<FileMapping> MappedFile::mapping() const noexcept {
  if (mapping_ == nullptr) {
    return std::nullopt;
  }
  const auto file_size = static_cast<std::size_t>(mapped_status_.st_size);
  return FileMapping{.bytes = {static_cast<const std::uint8_t*>(mapping_), file_size}, .descriptor = descriptor_};
}

bool is_stream_file(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && (!S_ISREG(status.st_mode) || status.st_size == 0);
}

}  // namespace zor
