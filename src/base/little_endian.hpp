// Reading little-endian numbers from byte buffers of any alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zor {

// The unsigned 32-bit little-endian number at `offset`, assembled from single
// bytes so that neither the buffer's alignment nor the host's byte order
// matters. The caller makes sure four bytes are there.
[[nodiscard]] inline std::uint32_t load_u32_le(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
  return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8U |
         std::uint32_t{bytes[offset + 2]} << 16U | std::uint32_t{bytes[offset + 3]} << 24U;
}

}  // namespace zor
