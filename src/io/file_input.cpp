// Reading inputs no further than needed: a framed message by its segment
// table, a stream in pieces up to a limit, a regular file to the size it had.
#include "io/file_input.hpp"
#include "io/file_version.hpp"
#include "base/failure.hpp"
#include "format/segment_table.hpp"

#include <zor/package/files.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

namespace zor {
namespace {

class FileErrorCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "zor-file"; }
  [[nodiscard]] std::string message(int code) const override {
    switch (static_cast<FileError>(code)) {
      case FileError::ChangedWhileRead:
        return "changed while it was read";
      case FileError::InputTooLarge:
        return "input larger than the size limit";
      case FileError::MessageTooLarge:
        return "message declared larger than the size limit";
    }
    return "unknown file error";
  }
};

std::unexpected<PackageError> file_error(FileError error) {
  return std::unexpected(PackageError::io(make_error_code(error)));
}

// The end of an input whose size is not known: a stream.
constexpr std::uint64_t UNKNOWN_END = UINT64_MAX;

// The piece a stream is read in; the buffer grows by at least this much.
constexpr std::size_t STREAM_PIECE = std::size_t{1} << 16U;

// Appends bytes of `fd` to `bytes` until it holds `wanted` bytes or the input
// ends; true when it ended first. The buffer grows with what arrives, so a
// declared size that the input does not back costs nothing.
Result<bool> read_up_to(int fd, std::vector<std::uint8_t>& bytes, std::uint64_t wanted) {
  while (bytes.size() < wanted) {
    const std::size_t used = bytes.size();
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(wanted - used, STREAM_PIECE));
    if (bytes.capacity() < used + piece) {
      bytes.reserve(std::max(used + piece, std::min<std::size_t>(static_cast<std::size_t>(wanted), used * 2)));
    }
    bytes.resize(used + piece);
    const ssize_t got = ::read(fd, bytes.data() + used, piece);
    if (got <= 0) {
      bytes.resize(used);
      if (got == 0) {
        return true;
      }
      if (errno == EINTR) {
        continue;
      }
      return os_error(errno);
    }
    bytes.resize(used + static_cast<std::size_t>(got));
  }
  return false;
}

// The size of the framed message whose first bytes `bytes` holds, as far as
// its segment table can be read from them.
std::uint64_t declared_message_bytes(std::span<const std::uint8_t> bytes) {
  return SegmentTable::read(bytes).declared_bytes();
}

Result<std::vector<std::uint8_t>> read_message(int fd, std::uint64_t max_bytes, std::uint64_t end) {
  std::vector<std::uint8_t> bytes;
  // Each round reads what the table known so far declares; it grows from
  // the first word to the whole table to the whole message.
  for (std::uint64_t wanted = FRAMING_WORD_BYTES;;) {
    if (std::min(wanted, end) > max_bytes) {
      if (end != UNKNOWN_END) {
        return file_error(FileError::MessageTooLarge);
      }
      // A stream may end well before what its first words declare (JSON
      // text or noise declares millions of segments): it is then what a
      // file of the same bytes is, and reading those says what it is.
      auto ended = read_up_to(fd, bytes, max_bytes + 1);
      if (!ended) {
        return forward_error(std::move(ended));
      }
      if (bytes.size() > max_bytes) {
        return file_error(FileError::MessageTooLarge);
      }
      return bytes;
    }
    auto ended = read_up_to(fd, bytes, std::min(wanted, end));
    if (!ended) {
      return forward_error(std::move(ended));
    }
    const std::uint64_t declared = declared_message_bytes(bytes);
    if (*ended || bytes.size() >= end || declared <= bytes.size()) {
      return bytes;
    }
    wanted = declared;
  }
}

Result<std::vector<std::uint8_t>> read_extent(int fd, InputExtent extent, std::uint64_t max_bytes,
                                              std::uint64_t end) {
  if (extent == InputExtent::Message) {
    return read_message(fd, max_bytes, end);
  }
  std::vector<std::uint8_t> bytes;
  // Reading Whole, one byte past the limit tells whether the input has more.
  const std::uint64_t wanted =
      extent == InputExtent::Whole && max_bytes < end ? max_bytes + 1 : std::min(max_bytes, end);
  if (auto ended = read_up_to(fd, bytes, wanted); !ended) {
    return forward_error(std::move(ended));
  }
  if (bytes.size() > max_bytes) {
    return file_error(FileError::InputTooLarge);
  }
  return bytes;
}

}  // namespace

const std::error_category& file_error_category() noexcept {
  static const FileErrorCategory category;
  return category;
}

std::error_code make_error_code(FileError error) noexcept {
  return {static_cast<int>(error), file_error_category()};
}

Result<std::vector<std::uint8_t>> read_descriptor(int fd, InputExtent extent, std::uint64_t max_bytes) {
  try {
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
      return os_error(errno);
    }
    if (S_ISDIR(before.st_mode)) {
      return os_error(EISDIR);
    }
    // A regular file whose size says 0 may be a /proc file that only knows
    // its content when read: it is read as a stream.
    if (!S_ISREG(before.st_mode) || before.st_size == 0) {
      return read_extent(fd, extent, max_bytes, UNKNOWN_END);
    }
    if (regular_file_opened_hook != nullptr) {
      regular_file_opened_hook(fd);
    }
    // A regular file is read from where the descriptor stands to the end it
    // had; if it ends sooner, someone truncated it.
    const off_t start = std::clamp<off_t>(::lseek(fd, 0, SEEK_CUR), 0, before.st_size);
    const auto size = static_cast<std::uint64_t>(before.st_size - start);
    if (extent == InputExtent::Whole && size > max_bytes) {
      return file_error(FileError::InputTooLarge);
    }
    auto bytes = read_extent(fd, extent, max_bytes, size);
    if (!bytes) {
      return bytes;
    }
    std::uint64_t expected = size;
    if (extent == InputExtent::Message) {
      expected = std::min(size, declared_message_bytes(*bytes));
    } else if (extent == InputExtent::Prefix) {
      expected = std::min(size, max_bytes);
    }
    struct stat after {};
    if (::fstat(fd, &after) != 0) {
      return os_error(errno);
    }
    if (bytes->size() < expected || !same_version(before, after)) {
      return file_error(FileError::ChangedWhileRead);
    }
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  } catch (const std::length_error&) {
    return std::unexpected(out_of_memory());
  }
}

Result<std::vector<std::uint8_t>> read_path(const std::filesystem::path& path, InputExtent extent,
                                            std::uint64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return os_error(errno);
  }
  auto bytes = read_descriptor(fd, extent, max_bytes);
  ::close(fd);
  return bytes;
}

}  // namespace zor
