// Files and streams of packages and profile reports. Input is read no
// further than it must be and never beyond a size limit; output replaces a
// file whole or not at all. The model's read_file and write_file members
// are built on these, and programs use them for their other files.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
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

// The category of FileError codes; its messages describe each fault.
[[nodiscard]] const std::error_category& file_error_category() noexcept;
// The error code of `error`, so that a FileError converts to std::error_code.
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
  // Prepares to write `path` as described above; the destination is untouched
  // until commit().
  [[nodiscard]] static Result<OutputFile> open(const std::filesystem::path& path);

  // Takes over the destination and any temporary file; `other` is left holding
  // none, so destroying it touches no file.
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

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of outputs in
// progress (remove_pending_output_files) before the signal ends the process
// as it would have. For programs that install no handler of their own for
// these signals; it replaces any.
void remove_outputs_on_signals() noexcept;

// A destination written in pieces and then committed: an OutputFile, or a
// descriptor such as standard output. Pieces are gathered in a buffer of
// bounded size (1 MiB), so many small writes cost few system calls; a piece
// as large as the buffer is written directly. Dropped without commit, a file
// destination is left as it was; what reached a descriptor stays there.
class BufferedOutput final : public ByteSink {
 public:
  // Opens `path` as OutputFile::open does.
  [[nodiscard]] static Result<BufferedOutput> open(const std::filesystem::path& path);
  // Writes to `fd`, which stays open and the caller's.
  [[nodiscard]] static BufferedOutput to_descriptor(int fd) noexcept;

  BufferedOutput(BufferedOutput&&) noexcept = default;
  BufferedOutput& operator=(BufferedOutput&&) = delete;
  ~BufferedOutput() override = default;

  [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes) override;
  // Writes what is buffered and makes the output final; called once.
  [[nodiscard]] Result<void> commit();

 private:
  BufferedOutput(std::optional<OutputFile> file, int descriptor) noexcept
      : file_(std::move(file)), descriptor_(descriptor) {}
  Result<void> flush();
  Result<void> write_through(std::span<const std::uint8_t> bytes);

  std::optional<OutputFile> file_;  // none for a descriptor
  int descriptor_;
  std::vector<std::uint8_t> buffer_;
};

// The one way a file is written whole or not at all: hands the output that
// `opened` holds (an OutputFile or a BufferedOutput, just opened) to `write`,
// a callable taking ByteSink& and returning Result<void>, and commits what
// it wrote. The first failure is returned: the opening's, the writer's (the
// output is then dropped uncommitted, leaving a file destination as it was)
// or the commit's.
template <class Output, class Write>
[[nodiscard]] Result<void> write_then_commit(Result<Output> opened, Write&& write) {
  if (!opened) {
    return forward_error(std::move(opened));
  }
  if (auto written = std::forward<Write>(write)(static_cast<ByteSink&>(*opened)); !written) {
    return written;
  }
  return opened->commit();
}

// Flushes std::cout and stdout, closes standard output and reports what
// failed there, such as a full device behind it; called last, before the
// process exits, by programs whose output counts only once it is out.
[[nodiscard]] Result<void> finish_standard_output();

// The characters of a stream for parsers that take a std::istream, read in
// pieces as the parser asks for them. Beyond `max_bytes` the input ends
// early and failure() says why: an InputTooLarge error whose detail is "more
// than the limit of N bytes"; a read error does the same.
class DescriptorReader final : public std::streambuf {
 public:
  // Reads `fd`, which stays the caller's and must outlive the reader.
  DescriptorReader(int fd, std::uint64_t max_bytes) : fd_(fd), max_bytes_(max_bytes) {}

  // Why the input ended before its end, if it did.
  [[nodiscard]] std::optional<PackageError>& failure() noexcept { return failure_; }

  // The bytes read ahead and not yet taken, after reading more when there
  // are none (one read: a pipe may offer only a few); empty at the end of
  // the input. Valid until the next read from this buffer.
  [[nodiscard]] std::span<const std::uint8_t> peek();

 protected:
  // Reads the next piece from the descriptor; end of file at the end of the
  // input, at the size limit or after a failure (see failure()).
  int_type underflow() override;

 private:
  int fd_;
  std::uint64_t max_bytes_;
  std::uint64_t taken_ = 0;
  std::array<char, std::size_t{1} << 16U> buffer_{};
  std::optional<PackageError> failure_;
};

// Writes `bytes` to the descriptor `fd` whole, resuming after interruptions
// and partial writes.
[[nodiscard]] Result<void> write_descriptor(int fd, std::span<const std::uint8_t> bytes);

}  // namespace zor

template <>
struct std::is_error_code_enum<zor::FileError> : std::true_type {};
