// The memory map of every tile as pandas frames (zor_package._memory makes
// them from the columns worked out here).
#pragma once

#include "native.hpp"

#include <zor/package/model.hpp>

namespace zor_python {

// One row per range of every tile (tile, start, end, kind, name, record,
// slice), tile by tile in the application's order, each tile's in address
// order. Raises PackageError when memory runs out.
template <zor::Storage S>
[[nodiscard]] py::object memory_map_frame(const zor::BasicApplication<S>& application);

// One row per tile: its number, the bytes used and free, the largest free
// block and where it starts, and the bytes of each kind that uses memory.
template <zor::Storage S>
[[nodiscard]] py::object memory_use_frame(const zor::BasicApplication<S>& application);

}  // namespace zor_python
