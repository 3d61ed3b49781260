#include "base/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace zor {
namespace {

constexpr std::size_t WORD_BYTES = sizeof(std::uint64_t);
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;

// Texts in packages are mostly ASCII, which is checked a word at a time:
// skips whole words of it from `start` and returns the first position with
// less than a word left or whose word holds a byte above 0x7f.
std::size_t skip_ascii_words(std::span<const std::uint8_t> bytes, std::size_t start) noexcept {
  while (bytes.size() - start >= WORD_BYTES) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + start, WORD_BYTES);
    if ((word & HIGH_BITS) != 0) {
      break;
    }
    start += WORD_BYTES;
  }
  return start;
}

// How many bytes from the start are known to be ASCII: all of them when no
// byte is above 0x7f, otherwise a position at or before the first byte that
// is. The bytes after the last whole word are checked as the text's last
// word, which overlaps words already checked, so that a short text costs a
// load or two and not a loop over its bytes.
std::size_t ascii_prefix(std::span<const std::uint8_t> bytes) noexcept {
  const std::size_t size = bytes.size();
  const std::uint8_t* data = bytes.data();
  if (size >= WORD_BYTES) {
    const std::size_t start = skip_ascii_words(bytes, 0);
    if (size - start >= WORD_BYTES) {
      return start;
    }
    std::uint64_t last;
    std::memcpy(&last, data + size - WORD_BYTES, WORD_BYTES);
    return (last & HIGH_BITS) == 0 ? size : start;
  }
  constexpr std::size_t HALF_BYTES = sizeof(std::uint32_t);
  if (size >= HALF_BYTES) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, data, HALF_BYTES);
    std::memcpy(&last, data + size - HALF_BYTES, HALF_BYTES);
    return ((first | last) & static_cast<std::uint32_t>(HIGH_BITS)) == 0 ? size : 0;
  }
  return std::ranges::all_of(bytes, [](std::uint8_t byte) { return byte < 0x80; }) ? size : 0;
}

struct LeadByte {
  std::size_t width;
  // Range allowed for the second byte; narrower than 0x80..0xbf after the
  // lead bytes that could otherwise start an overlong form, a surrogate or a
  // value above U+10FFFF.
  std::uint8_t second_min;
  std::uint8_t second_max;
};

constexpr std::uint8_t CONTINUATION_MIN = 0x80;
constexpr std::uint8_t CONTINUATION_MAX = 0xbf;

// Width 0 marks a byte that starts no sequence.
constexpr LeadByte lead_byte(std::uint8_t byte) noexcept {
  if (byte < 0x80) {
    return {1, 0, 0};
  }
  if (byte >= 0xc2 && byte <= 0xdf) {
    return {2, CONTINUATION_MIN, CONTINUATION_MAX};
  }
  if (byte == 0xe0) {
    return {3, 0xa0, CONTINUATION_MAX};
  }
  if (byte == 0xed) {
    return {3, CONTINUATION_MIN, 0x9f};
  }
  if (byte >= 0xe1 && byte <= 0xef) {
    return {3, CONTINUATION_MIN, CONTINUATION_MAX};
  }
  if (byte == 0xf0) {
    return {4, 0x90, CONTINUATION_MAX};
  }
  if (byte >= 0xf1 && byte <= 0xf3) {
    return {4, CONTINUATION_MIN, CONTINUATION_MAX};
  }
  if (byte == 0xf4) {
    return {4, CONTINUATION_MIN, 0x8f};
  }
  return {0, 0, 0};
}

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t start = ascii_prefix(bytes);
  if (start == bytes.size()) {
    return std::nullopt;
  }
  while (true) {
    start = skip_ascii_words(bytes, start);
    while (start < bytes.size() && bytes[start] < 0x80) {
      ++start;
    }
    if (start == bytes.size()) {
      return std::nullopt;
    }
    const LeadByte lead = lead_byte(bytes[start]);
    if (lead.width == 0) {
      return Utf8Error{.valid_up_to = start, .error_len = 1};
    }
    for (std::size_t offset = 1; offset < lead.width; ++offset) {
      if (start + offset == bytes.size()) {
        return Utf8Error{.valid_up_to = start, .error_len = std::nullopt};
      }
      const std::uint8_t byte = bytes[start + offset];
      const std::uint8_t min = offset == 1 ? lead.second_min : CONTINUATION_MIN;
      const std::uint8_t max = offset == 1 ? lead.second_max : CONTINUATION_MAX;
      if (byte < min || byte > max) {
        return Utf8Error{.valid_up_to = start, .error_len = offset};
      }
    }
    start += lead.width;
  }
}

Result<std::string> decode_utf8(std::span<const std::uint8_t> bytes) {
  if (auto error = find_utf8_error(bytes)) {
    return std::unexpected(PackageError(*error));
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace zor
