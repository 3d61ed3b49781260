// Tensor bytes as a numpy .npy file, so that a binding extracted from a
// package or a run opens as an array of its dtype and shape.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

// How a tensor's bytes are stored as an array: the numpy type string
// (little-endian, for example "<f4"), the size of one element and the shape.
// `note` says why this is not the tensor's own dtype and shape, and is
// empty when it is.
struct NpyLayout {
  std::string descr{};                 // numpy type string
  std::size_t element_size = 1;        // bytes of one element
  std::vector<std::uint64_t> shape{};  // dimension sizes, outermost first
  std::string note{};                  // why descr or shape is not the tensor's

  bool operator==(const NpyLayout&) const = default;
};

// The layout of `byte_count` bytes of a tensor of `dtype` and `shape`. A
// known dtype (see warnings.hpp) with a shape that holds exactly
// `byte_count` bytes keeps both; bf16, which numpy has no type for, keeps its
// shape as 16-bit patterns ("<u2"). Otherwise the bytes are stored flat, as
// "|u1" of shape [byte_count], and the note says why.
[[nodiscard]] NpyLayout npy_layout(std::string_view dtype, std::span<const std::uint32_t> shape,
                                   std::uint64_t byte_count);

// Writes `data` as an .npy file in `layout` to `output`, which is borrowed
// for the call: format 1.0, or 2.0 when the header does not fit in 64 KiB.
// Fails with Invalid, writing nothing, when the layout does not describe
// exactly data.size() bytes; with the sink's own error when it refuses
// bytes.
[[nodiscard]] Result<void> write_npy(ByteSink& output, const NpyLayout& layout, std::span<const std::uint8_t> data);

}  // namespace zor
