/*
 * Buffers text for a ByteSink, writing JSON strings, base64 byte streams and cycle counts
 * converted to nanoseconds. Text collects in buffer_ until it is flushed. The first failed write
 * is kept in error_, later flushes discard their text, and finish() returns that failure.
 */
#include "base/text_output.hpp"

#include <limits>

namespace zor {

// Extra room past FLUSH_SIZE is reserved because a whole string is appended before flush_when_full
// runs.
TextOutput::TextOutput(ByteSink& sink) : sink_(sink) { buffer_.reserve(FLUSH_SIZE + FLUSH_SIZE / 4); }

void TextOutput::json_string(std::string_view text) {
  static constexpr std::string_view HEX = "0123456789abcdef";
  const auto plain = [](char character) {
    return static_cast<unsigned char>(character) >= 0x20U && character != '"' && character != '\\' &&
           character != '<';
  };
  buffer_.push_back('"');
  std::size_t index = 0;
  while (index < text.size()) {
    std::size_t run = index;
    while (run < text.size() && plain(text[run])) {
      ++run;
    }
    buffer_.append(text.substr(index, run - index));
    if (run == text.size()) {
      break;
    }
    const char character = text[run];
    const auto byte = static_cast<unsigned char>(character);
    if (character == '"' || character == '\\') {
      buffer_.push_back('\\');
      buffer_.push_back(character);
    } else {
      buffer_.append("\\u00");
      buffer_.push_back(HEX[byte >> 4U]);
      buffer_.push_back(HEX[byte & 0x0fU]);
    }
    index = run + 1;
  }
  buffer_.push_back('"');
  flush_when_full();
}

void TextOutput::flush() {
  if (!error_ && !buffer_.empty()) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(buffer_.data());
    if (auto written = sink_.write({data, buffer_.size()}); !written) {
      error_.emplace(std::move(written.error()));
    }
  }
  // The buffer is cleared even after an error, so discarded text does not pile up.
  buffer_.clear();
}

Result<void> TextOutput::finish() {
  flush();
  if (error_) {
    return std::unexpected(std::move(*error_));
  }
  return {};
}

void Base64Output::put(std::span<const std::uint8_t> bytes) {
  for (const auto byte : bytes) {
    // Bytes carry over between calls until three have gathered.
    pending_[pending_size_++] = byte;
    if (pending_size_ == pending_.size()) {
      group(pending_[0], pending_[1], pending_[2], 3);
      pending_size_ = 0;
    }
  }
}

// Must be called after the last put to write the 1 or 2 leftover bytes. For example, two leftover
// bytes give three characters and one '='.
void Base64Output::finish() {
  if (pending_size_ > 0) {
    group(pending_[0], pending_size_ > 1 ? pending_[1] : std::uint8_t{0}, 0, pending_size_);
    pending_size_ = 0;
  }
}

// Encodes `size` (1 to 3) significant bytes, padding the rest.
void Base64Output::group(std::uint8_t first, std::uint8_t second, std::uint8_t third, std::size_t size) {
  static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::uint32_t bits = std::uint32_t{first} << 16U | std::uint32_t{second} << 8U | std::uint32_t{third};
  const std::array<char, 4> encoded{ALPHABET[bits >> 18U], ALPHABET[(bits >> 12U) & 0x3fU],
                                    size > 1 ? ALPHABET[(bits >> 6U) & 0x3fU] : '=',
                                    size > 2 ? ALPHABET[bits & 0x3fU] : '='};
  out_.text({encoded.data(), encoded.size()});
}

std::uint64_t cycles_to_nanoseconds(std::uint64_t cycles, std::uint64_t clock_hz) noexcept {
  if (clock_hz == 0) {
    return 0;
  }
  __extension__ using Wide = unsigned __int128;
  // The 128-bit product cannot overflow. For example, 3 cycles at 2,000,000,000 Hz give
  // 3,000,000,000 / 2,000,000,000, which is 1 ns after truncation. Results above 64 bits are
  // clamped to the maximum.
  const Wide nanoseconds = Wide{cycles} * 1'000'000'000U / Wide{clock_hz};
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  return nanoseconds > MAX ? MAX : static_cast<std::uint64_t>(nanoseconds);
}

}  // namespace zor
