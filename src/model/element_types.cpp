/*
 * A fixed table of thirteen element types, each with a byte size and a numpy type string, answers
 * every lookup by dtype name. known_dtypes hands out the table as it is; element_type and
 * dtype_size share one linear search, and an unknown name gives nullopt from both.
 */
#include <zor/package/element_types.hpp>

#include <algorithm>
#include <array>

namespace zor {
namespace {

// bf16 and u16 share the numpy string "<u2" but have different dtype names, so a lookup by dtype
// still finds exactly one entry.
constexpr std::array ELEMENT_TYPES{
    ElementType{"f64", 8, "<f8"}, ElementType{"f32", 4, "<f4"}, ElementType{"f16", 2, "<f2"},
    // No numpy type holds bf16; its bit patterns survive as 16-bit integers.
    ElementType{"bf16", 2, "<u2"}, ElementType{"i8", 1, "|i1"}, ElementType{"i16", 2, "<i2"},
    ElementType{"i32", 4, "<i4"}, ElementType{"i64", 8, "<i8"}, ElementType{"u8", 1, "|u1"},
    ElementType{"u16", 2, "<u2"}, ElementType{"u32", 4, "<u4"}, ElementType{"u64", 8, "<u8"},
    ElementType{"bool", 1, "|b1"},
};

}  // namespace

std::span<const ElementType> known_dtypes() noexcept { return ELEMENT_TYPES; }

std::optional<ElementType> element_type(std::string_view dtype) noexcept {
  const auto found = std::ranges::find(ELEMENT_TYPES, dtype, &ElementType::dtype);
  if (found == ELEMENT_TYPES.end()) {
    return std::nullopt;
  }
  return *found;
}

std::optional<std::size_t> dtype_size(std::string_view dtype) noexcept {
  const auto type = element_type(dtype);
  if (!type) {
    return std::nullopt;
  }
  return type->size;
}

}  // namespace zor
