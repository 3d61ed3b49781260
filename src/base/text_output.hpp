// Buffered text output into a ByteSink, shared by the writers of profile
// exports: JSON strings, numbers and base64 without one sink call per piece.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zor {

class TextOutput {
 public:
  // Borrows `sink` for the object's life.
  explicit TextOutput(ByteSink& sink);
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  void text(std::string_view text) {
    buffer_.append(text);
    flush_when_full();
  }

  template <class... Args>
  void format(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(buffer_), format, std::forward<Args>(args)...);
    flush_when_full();
  }

  void number(std::uint64_t value) {
    const fmt::format_int digits(value);
    buffer_.append(digits.data(), digits.size());
    flush_when_full();
  }

  // `text` as a quoted JSON string. Control characters, quotes, backslashes
  // and '<' are escaped, so the string is also safe inside an HTML script
  // element.
  void json_string(std::string_view text);

  // Hands over what is buffered and returns the sink's first error, if any.
  // After an error nothing more reaches the sink.
  [[nodiscard]] Result<void> finish();

 private:
  static constexpr std::size_t FLUSH_SIZE = std::size_t{64} * 1024;
  void flush_when_full() {
    if (buffer_.size() >= FLUSH_SIZE) {
      flush();
    }
  }
  void flush();

  ByteSink& sink_;
  std::string buffer_;
  std::optional<PackageError> error_;
};

// Standard base64 with padding of bytes handed over in pieces of any size.
class Base64Output {
 public:
  // Borrows `out` for the object's life.
  explicit Base64Output(TextOutput& out) : out_(out) {}
  Base64Output(const Base64Output&) = delete;
  Base64Output& operator=(const Base64Output&) = delete;

  void put(std::span<const std::uint8_t> bytes);
  // Writes the last group with its padding; call once, after the last put.
  void finish();

 private:
  void group(std::uint8_t first, std::uint8_t second, std::uint8_t third, std::size_t size);

  TextOutput& out_;
  std::array<std::uint8_t, 3> pending_{};
  std::size_t pending_size_ = 0;
};

// `cycles` at `clock_hz` as whole nanoseconds, rounded down; saturates; 0 at clock rate 0. The
// rounding is monotonic, so intervals nested in cycles stay nested.
[[nodiscard]] std::uint64_t cycles_to_nanoseconds(std::uint64_t cycles, std::uint64_t clock_hz) noexcept;

}  // namespace zor
