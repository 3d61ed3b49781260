// Reading inputs and writing outputs of zorpkg. The name "-" stands for
// standard input or standard output. Failures are Io errors.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/files.hpp>

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace zorpkg {

inline constexpr std::string_view STANDARD_STREAM = "-";

// Bytes readable past the end of every input (zeros), for parsers that read
// ahead in wide words.
inline constexpr std::size_t INPUT_PADDING = 64;

class InputBytes;

// Reads the input named `path`: a regular file is mapped whole, anything
// else is read as zor::read_descriptor reads it, as far as `extent` says (a
// Prefix is the first `prefix_bytes` bytes). An input larger than
// `max_bytes` is refused, never cut: a regular file by its size, whatever
// is taken of it; a stream once it delivers more, or once its message
// declares more. The refusal is an InputTooLarge (MessageTooLarge) error
// whose detail gives the sizes: "592 bytes, more than the limit of 64
// bytes", or for a stream, whose size is not known, "more than the limit of
// 64 bytes".
[[nodiscard]] zor::Result<InputBytes> read_input(const std::string& path, zor::InputExtent extent,
                                                 std::uint64_t max_bytes,
                                                 std::uint64_t prefix_bytes = UINT64_MAX);

// The bytes of an input: a guarded read-only mapping of a regular file (see
// mapping_guard.hpp), or a copy of what a stream delivered.
class InputBytes {
 public:
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
  InputBytes(InputBytes&& other) noexcept;
  InputBytes& operator=(InputBytes&& other) noexcept;
  ~InputBytes();

  // Valid while this object lives, and followed by INPUT_PADDING readable
  // bytes. A mapped file that is truncated meanwhile shows zeros where its
  // bytes were.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  [[nodiscard]] std::string_view text() const noexcept {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

  // Fails with zor::FileError::ChangedWhileRead when the mapped file was
  // truncated or modified since it was mapped, so that what was read from
  // it means nothing. Called once the bytes have been used.
  [[nodiscard]] zor::Result<void> check_unchanged() const;

  friend zor::Result<InputBytes> read_input(const std::string& path, zor::InputExtent extent,
                                            std::uint64_t max_bytes, std::uint64_t prefix_bytes);

 private:
  InputBytes() = default;
  void release() noexcept;

  // The mapping, its guard slot, and the file's state when it was mapped.
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  int guard_slot_ = -1;
  int descriptor_ = -1;
  struct stat mapped_status_ {};
  std::vector<std::uint8_t> copy_;
  std::span<const std::uint8_t> bytes_;
};

// Whether the input named `path` is read as a stream rather than mapped:
// standard input, pipes, devices, and files whose size says 0.
[[nodiscard]] bool is_stream_input(const std::string& path);

// The characters of a stream input for parsers that take a std::istream,
// read in pieces as the parser asks for them. Beyond `max_bytes` the input
// ends early and failure() says why, as read_input would refuse it; a read
// error does the same.
class DescriptorReader final : public std::streambuf {
 public:
  // Reads `fd`, which stays the caller's and must outlive the reader.
  DescriptorReader(int fd, std::uint64_t max_bytes) : fd_(fd), max_bytes_(max_bytes) {}

  // Why the input ended before its end, if it did.
  [[nodiscard]] std::optional<zor::PackageError>& failure() noexcept { return failure_; }

  // The bytes read ahead and not yet taken, after reading more when there
  // are none (one read: a pipe may offer only a few); empty at the end of
  // the input. Valid until the next read from this buffer.
  [[nodiscard]] std::span<const std::uint8_t> peek();

 protected:
  int_type underflow() override;

 private:
  int fd_;
  std::uint64_t max_bytes_;
  std::uint64_t taken_ = 0;
  std::array<char, std::size_t{1} << 16U> buffer_{};
  std::optional<zor::PackageError> failure_;
};

// A destination written in pieces and then committed: zor::OutputFile for a
// file, standard output for "-". Pieces are gathered in a buffer of bounded
// size, so many small writes cost few system calls. Dropped without commit,
// a file destination is left as it was.
class Output final : public zor::ByteSink {
 public:
  [[nodiscard]] static zor::Result<Output> open(const std::string& path);

  Output(Output&&) noexcept = default;
  Output& operator=(Output&&) = delete;
  ~Output() override = default;

  [[nodiscard]] zor::Result<void> write(std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] zor::Result<void> write(std::string_view text);
  // Writes what is buffered and makes the output final.
  [[nodiscard]] zor::Result<void> commit();

 private:
  explicit Output(std::optional<zor::OutputFile> file) noexcept : file_(std::move(file)) {}
  zor::Result<void> flush();

  std::optional<zor::OutputFile> file_;  // none for standard output
  std::vector<std::uint8_t> buffer_;
};

// Writes `bytes` to `path` as a whole, through Output.
[[nodiscard]] zor::Result<void> write_output(const std::string& path, std::span<const std::uint8_t> bytes);
[[nodiscard]] zor::Result<void> write_output(const std::string& path, std::string_view text);

// Flushes and closes standard output and reports what failed there, such as
// a full device behind it; called last, before the process exits.
[[nodiscard]] zor::Result<void> finish_standard_output();

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of outputs in
// progress before the signal ends the process as it would have.
void remove_outputs_on_signals() noexcept;

}  // namespace zorpkg
