// Bytes followed by readable padding, for parsers that read ahead in wide
// words past the end of their input (the JSON parser reads up to
// BYTE_PADDING bytes beyond the last one). The padding is part of the type:
// a function that needs it takes PaddedBytes, and only an owner that has
// allocated the padding can make one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zor {

// How many readable bytes follow the bytes of every PaddedBytes.
inline constexpr std::size_t BYTE_PADDING = 64;

// A borrowed view of bytes followed by at least BYTE_PADDING readable bytes.
// Valid as long as the owner it came from (a PaddedBuffer, a MappedFile)
// lives and is not changed.
class PaddedBytes {
 public:
  PaddedBytes() noexcept = default;

  // Views `bytes`, which the caller guarantees are followed by BYTE_PADDING
  // readable bytes; for owners of padded memory, not for ordinary callers.
  [[nodiscard]] static PaddedBytes assume_padded(std::span<const std::uint8_t> bytes) noexcept {
    return PaddedBytes(bytes);
  }

  // The bytes, without the padding,
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  // the same as text,
  [[nodiscard]] std::string_view text() const noexcept {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  // and their number.
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }

 private:
  explicit PaddedBytes(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  std::span<const std::uint8_t> bytes_;
};

// An owned copy of bytes or text with its padding (zeros). Copying it copies
// the bytes; its views stay valid until it is changed or destroyed.
class PaddedBuffer {
 public:
  PaddedBuffer() : storage_(BYTE_PADDING) {}
  // A copy of `bytes`.
  explicit PaddedBuffer(std::span<const std::uint8_t> bytes) : storage_(bytes.size() + BYTE_PADDING) {
    std::copy(bytes.begin(), bytes.end(), storage_.begin());
  }
  // A copy of the bytes of `text`.
  explicit PaddedBuffer(std::string_view text)
      : PaddedBuffer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {}

  // The copied bytes, without the padding.
  [[nodiscard]] PaddedBytes view() const noexcept {
    return PaddedBytes::assume_padded(std::span(storage_).first(storage_.size() - BYTE_PADDING));
  }
  // The same as view(), as an implicit conversion.
  // NOLINTNEXTLINE(google-explicit-constructor): a buffer is usable wherever its view is.
  operator PaddedBytes() const noexcept { return view(); }

 private:
  std::vector<std::uint8_t> storage_;
};

}  // namespace zor
