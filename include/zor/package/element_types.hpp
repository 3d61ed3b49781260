// The tensor element types a binding's dtype may name.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace zor {

// A tensor element type that bindings may name, the bytes of one element,
// and the type that holds it in a .npy file (see npy.hpp).
struct ElementType {
  // The name a binding gives, such as "f32"; a static string.
  std::string_view dtype;
  // Bytes per element.
  std::size_t size;
  // The .npy header's `descr` for the type, such as "<f4"; a static string.
  std::string_view numpy_descr;
};

// The element types a binding's dtype may name: the floating-point types
// f64, f32, f16 and bf16, the signed integers i8 to i64, the unsigned
// integers u8 to u64, and bool (one byte). A static table.
[[nodiscard]] std::span<const ElementType> known_dtypes() noexcept;

// The element type named `dtype` (names are case-sensitive), or nothing
// when it is not a known dtype.
[[nodiscard]] std::optional<ElementType> element_type(std::string_view dtype) noexcept;

// The element size of `dtype`, or nothing when it is not a known dtype.
[[nodiscard]] std::optional<std::size_t> dtype_size(std::string_view dtype) noexcept;

}  // namespace zor
