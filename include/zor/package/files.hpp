// Files and streams of packages and profile reports. Input is read no
// further than it must be and never beyond a size limit; output replaces a
// file whole or not at all. The model's read_file and write_file members
// are built on these, and programs use them for their other files.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace zor {

// Faults of file handling that are not operating-system errors. They are
// reported as Io errors with an error code of file_error_category().
enum class FileError : int {
  // A regular file ended early or was modified while it was read.
  ChangedWhileRead = 1,
  // An input holds more bytes than the size limit.
  InputTooLarge,
  // The segment table of a message declares more bytes than the size limit.
  MessageTooLarge,
};

[[nodiscard]] const std::error_category& file_error_category() noexcept;
[[nodiscard]] std::error_code make_error_code(FileError error) noexcept;

// The size limit of an input unless the caller sets one: the message layer
// stores at most 2^29 - 1 words (4 GiB) in one segment, and a package of a
// device holds far less, since each tile has 624 KiB of memory.
inline constexpr std::uint64_t DEFAULT_MAX_INPUT_BYTES = std::uint64_t{4} << 30U;

// What an input read takes.
enum class InputExtent {
  // The framed message at the start: its segment table first, then exactly
  // the bytes the table declares, or less when the input ends sooner (the
  // message reader then reports the truncation). Bytes after the message are
  // not read. More than the limit declared: MessageTooLarge.
  Message,
  // Everything up to the end; more than the limit: InputTooLarge.
  Whole,
  // Everything up to the end or up to the limit, whichever comes first.
  Prefix,
};

// Reads from the open descriptor `fd`, which stays open and the caller's.
// Regular files are read to the size they had when the read began; ending
// sooner or being modified meanwhile is ChangedWhileRead. Anything else
// (standard input, pipes, devices, /proc files whose size says 0) is read as
// a stream in pieces, never allocating ahead of what arrived. Failures,
// running out of memory among them (ENOMEM), are Io errors.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_descriptor(int fd, InputExtent extent,
                                                                std::uint64_t max_bytes);

// Opens `path` and reads it as read_descriptor does. A missing file, a
// directory and a file that may not be read fail with the operating system's
// error for each (ENOENT, EISDIR, EACCES).
[[nodiscard]] Result<std::vector<std::uint8_t>> read_path(const std::filesystem::path& path, InputExtent extent,
                                                          std::uint64_t max_bytes = DEFAULT_MAX_INPUT_BYTES);

// A destination written in pieces and then committed, as a shell redirection
// would write it but without ever leaving a partial file:
// - a regular file, or a missing one, is replaced atomically: the pieces go
//   to a temporary file beside it, which commit() syncs and renames into
//   place before syncing the directory; the new file keeps the old one's
//   permission bits, or gets 0666 less the umask;
// - a symbolic link is followed, so the file it names is replaced and the
//   link stays;
// - anything else (a character device, a FIFO) is opened and written
//   directly, so /dev/null takes everything and /dev/full fails, and the node
//   itself is never replaced.
// Until commit() succeeds, destroying the OutputFile removes the temporary
// file and leaves the old file byte-identical. Failures are Io errors.
class OutputFile final : public ByteSink {
 public:
  [[nodiscard]] static Result<OutputFile> open(const std::filesystem::path& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile() override;

  [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes) override;

  // Makes everything written the content of the destination. Called once;
  // after a failure the destination is as it was before open().
  [[nodiscard]] Result<void> commit();

 private:
  OutputFile(int descriptor, std::filesystem::path target, std::string temporary);
  void discard() noexcept;

  int descriptor_;
  std::filesystem::path target_;
  // Empty when the destination is written directly.
  std::string temporary_;
  // Where remove_pending_output_files finds the temporary file's name.
  int pending_slot_;
};

// Removes the temporary file of every OutputFile that is neither committed
// nor destroyed. Async-signal-safe: a handler of SIGINT, SIGTERM or SIGHUP
// calls it before the process ends. Up to 64 outputs open at once are
// covered.
void remove_pending_output_files() noexcept;

// Writes `bytes` to the descriptor `fd` whole, resuming after interruptions
// and partial writes.
[[nodiscard]] Result<void> write_descriptor(int fd, std::span<const std::uint8_t> bytes);

}  // namespace zor

template <>
struct std::is_error_code_enum<zor::FileError> : std::true_type {};
