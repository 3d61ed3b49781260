// Byte fields as lower-case hex text, two digits per byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zor {

// Writes the digits of `bytes` from `out` on (2 * bytes.size() characters)
// and returns the end of what it wrote.
inline char* put_hex_digits(std::span<const std::uint8_t> bytes, char* out) noexcept {
  static constexpr char digits[] = "0123456789abcdef";
  for (const std::uint8_t byte : bytes) {
    *out++ = digits[byte >> 4U];
    *out++ = digits[byte & 0x0fU];
  }
  return out;
}

// The hex text of `bytes`. The string is sized (and zeroed) first and then
// filled: libstdc++ 12's resize_and_overwrite leaves a string that outgrows
// its small buffer at its capacity instead of the size returned, so it is
// not used here.
inline std::string hex_text(std::span<const std::uint8_t> bytes) {
  std::string hex(bytes.size() * 2, '\0');
  put_hex_digits(bytes, hex.data());
  return hex;
}

}  // namespace zor
