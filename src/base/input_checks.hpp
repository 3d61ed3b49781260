// Helpers of the code that checks values taken from packages and runtime
// buffers, which may hold anything.
#pragma once

#include "base/failure.hpp"

#include <zor/package/error.hpp>

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace zor {

// Runs `checks` (callables returning Result<void>) in order up to the first
// failure, and returns that failure; success when every check passes.
template <class... Checks>
[[nodiscard]] Result<void> in_order(Checks&&... checks) {
  Result<void> result;
  static_cast<void>(((result = std::forward<Checks>(checks)()) && ...));
  return result;
}

// The first position past [start, start + size), or nothing when that does
// not fit in the width of the start.
template <std::unsigned_integral T>
std::optional<T> range_end(T start, T size) noexcept {
  if (size > std::numeric_limits<T>::max() - start) {
    return std::nullopt;
  }
  return static_cast<T>(start + size);
}

// Whether [start, start + size) ends at or before `limit`; a range whose end
// does not fit in the width lies beyond every limit. Compared without forming
// the end, so that no branch reads the value of an empty optional, which the
// optimiser may load before testing it (and valgrind then reports).
template <std::unsigned_integral T>
constexpr bool range_fits(T start, T size, T limit) noexcept {
  return size <= limit && start <= limit - size;
}

// `first` times every element of `factors` (the bytes of a tensor shape, for
// example), or nothing when the product does not fit in 64 bits.
template <std::unsigned_integral T>
std::optional<std::uint64_t> checked_product(std::uint64_t first, std::span<const T> factors) noexcept {
  std::uint64_t product = first;
  for (const T factor : factors) {
    if (factor != 0 && product > std::numeric_limits<std::uint64_t>::max() / factor) {
      return std::nullopt;
    }
    product *= factor;
  }
  return product;
}

}  // namespace zor
