// The .npy format: a magic string, a version, the length of a header that
// is a Python dict literal padded with spaces to a multiple of 64 bytes,
// then the elements in C order.
#include <zor/package/element_types.hpp>
#include <zor/package/npy.hpp>
#include <zor/package/quoted.hpp>

#include "base/input_checks.hpp"
#include "base/failure.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace zor {
namespace {

// The numpy type of each known dtype, little-endian.
constexpr std::string_view MAGIC = "\x93NUMPY";
// The whole header, from the magic string through the final newline, is padded to a multiple of
// this, so the elements start on a 64-byte boundary.
constexpr std::size_t HEADER_ALIGNMENT = 64;

// The fallback layout: one-byte unsigned elements in a one-dimensional shape of byte_count, with a
// note saying why the real type was not used.
NpyLayout flat(std::uint64_t byte_count, std::string note) {
  return NpyLayout{.descr = "|u1", .element_size = 1, .shape = {byte_count}, .note = std::move(note)};
}

// A Python tuple: "()", "(7,)", "(7, 7)".
std::string shape_tuple(std::span<const std::uint64_t> shape) {
  // A single element needs the trailing comma, or Python reads it as a plain number in
  // parentheses; an empty shape joins nothing and gives "()".
  if (shape.size() == 1) {
    return fmt::format("({},)", shape.front());
  }
  return fmt::format("({})", fmt::join(shape, ", "));
}

// Writes the low `width` bytes of value, least significant first; anything above them is dropped.
void append_little_endian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
  for (std::size_t byte = 0; byte < width; ++byte) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
  }
}

std::vector<std::uint8_t> npy_header(const NpyLayout& layout) {
  std::string dict =
      fmt::format("{{'descr': '{}', 'fortran_order': False, 'shape': {}, }}", layout.descr, shape_tuple(layout.shape));
  // Version 1.0 counts the header in 16 bits, 2.0 in 32.
  const bool wide = MAGIC.size() + 2 + 2 + dict.size() + 1 > std::numeric_limits<std::uint16_t>::max();
  // The magic string, two version bytes, then a length field of four bytes in version 2.0 or two
  // in 1.0.
  const std::size_t preamble = MAGIC.size() + 2 + (wide ? 4 : 2);
  const std::size_t unpadded = preamble + dict.size() + 1;
  // Pads to the alignment: a total of 81 bytes gets 47 spaces and becomes 128, while a total of
  // exactly 128 gets none, because the outer % turns 64 into 0.
  dict.append((HEADER_ALIGNMENT - unpadded % HEADER_ALIGNMENT) % HEADER_ALIGNMENT, ' ');
  dict.push_back('\n');

  std::vector<std::uint8_t> header(MAGIC.begin(), MAGIC.end());
  header.push_back(wide ? 2 : 1);
  header.push_back(0);
  // The stored length counts the padded dict and its newline, not the preamble.
  append_little_endian(header, dict.size(), wide ? 4 : 2);
  header.insert(header.end(), dict.begin(), dict.end());
  return header;
}

}  // namespace

NpyLayout npy_layout(std::string_view dtype, std::span<const std::uint32_t> shape, std::uint64_t byte_count) {
  // An unknown dtype is not an error here; its bytes are kept flat with a note.
  const auto type = element_type(dtype);
  if (!type) {
    return flat(byte_count, fmt::format("dtype {} is not a known element type; stored as bytes", zor::quoted(dtype)));
  }
  NpyLayout layout{.descr = std::string(type->numpy_descr),
                   .element_size = type->size,
                   .shape = std::vector<std::uint64_t>(shape.begin(), shape.end()),
                   .note = dtype == "bf16" ? "bf16 has no numpy type; stored as its 16-bit patterns (<u2)" : ""};
  // Element size times element count must equal byte_count exactly; a shape that holds more or
  // fewer bytes falls back to flat.
  if (checked_product(layout.element_size, std::span<const std::uint64_t>(layout.shape)) != byte_count) {
    return flat(byte_count, fmt::format("shape [{}] of {} does not hold the {} bytes; stored as bytes",
                                        fmt::join(shape, ", "), dtype, byte_count));
  }
  return layout;
}

Result<void> write_npy(ByteSink& output, const NpyLayout& layout, std::span<const std::uint8_t> data) try {
  // Nothing is written when the layout does not match the data, so a mismatch leaves no partial
  // header behind.
  if (checked_product(layout.element_size, std::span<const std::uint64_t>(layout.shape)) != data.size()) {
    return invalid_at("array layout does not match its data", "",
                      fmt::format("shape [{}] of {}-byte elements for {} bytes", fmt::join(layout.shape, ", "),
                                  layout.element_size, data.size()));
  }
  // The data is written only after the header succeeds; a failed header write returns its error
  // unchanged.
  if (auto written = output.write(npy_header(layout)); !written) {
    return written;
  }
  return output.write(data);
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

}  // namespace zor
