/*
 * Builds column tables of an application's per-tile memory. memory_map_frame produces one row for
 * every range of every tile, and memory_use_frame one row per tile. Each fills typed numpy arrays
 * and hands a dict of columns to a maker function in zor_package._memory. Both compute the map
 * with zor::memory_map inside without_gil and are instantiated for Application and
 * ApplicationView.
 */
#include "memory_map.hpp"

#include "errors.hpp"

#include <zor/package/memory_map.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zor_python {
namespace {

template <class T>
py::array_t<T> column(std::size_t rows) {
  // The array is left uninitialized; each caller writes every element before use.
  return py::array_t<T>(static_cast<py::ssize_t>(rows));
}

template <zor::Storage S>
std::vector<zor::TileMemoryMap> map_of(const zor::BasicApplication<S>& application) {
  return unwrap(without_gil([&] { return zor::memory_map(application); }));
}

py::object frame(const char* maker, const py::dict& columns) {
  return py::module_::import("zor_package._memory").attr(maker)(columns);
}

}  // namespace

template <zor::Storage S>
py::object memory_map_frame(const zor::BasicApplication<S>& application) {
  const auto tiles = map_of(application);
  // A first pass counts the rows so every column is allocated once. For example, tiles holding 3
  // and 2 ranges give 5 rows, and `row` runs on from one tile into the next.
  std::size_t rows = 0;
  for (const auto& tile : tiles) {
    rows += tile.ranges.size();
  }
  auto tile_column = column<std::uint32_t>(rows);
  auto start = column<std::uint32_t>(rows);
  auto end = column<std::uint32_t>(rows);
  auto kind = column<std::uint8_t>(rows);
  auto record = column<std::uint64_t>(rows);
  auto slice = column<std::uint64_t>(rows);
  py::list names(static_cast<py::ssize_t>(rows));
  std::size_t row = 0;
  for (const auto& tile : tiles) {
    for (const auto& range : tile.ranges) {
      tile_column.mutable_at(row) = tile.physical_tile;
      start.mutable_at(row) = range.start;
      end.mutable_at(row) = range.end;
      // The kind is stored as its enum's numeric value.
      kind.mutable_at(row) = static_cast<std::uint8_t>(range.kind);
      record.mutable_at(row) = range.record;
      slice.mutable_at(row) = range.slice;
      names[row] = py::str(range.name.data(), range.name.size());
      ++row;
    }
  }
  py::dict columns;
  columns["tile"] = tile_column;
  columns["start"] = start;
  columns["end"] = end;
  columns["kind"] = kind;
  columns["name"] = names;
  columns["record"] = record;
  columns["slice"] = slice;
  return frame("ranges_frame", columns);
}

template <zor::Storage S>
py::object memory_use_frame(const zor::BasicApplication<S>& application) {
  const auto tiles = map_of(application);
  py::dict columns;
  auto tile_column = column<std::uint32_t>(tiles.size());
  auto used = column<std::uint32_t>(tiles.size());
  auto free = column<std::uint32_t>(tiles.size());
  auto largest = column<std::uint32_t>(tiles.size());
  auto largest_start = column<std::uint32_t>(tiles.size());
  for (std::size_t row = 0; row < tiles.size(); ++row) {
    const auto& use = tiles[row].use;
    tile_column.mutable_at(row) = tiles[row].physical_tile;
    used.mutable_at(row) = use.used;
    free.mutable_at(row) = use.free;
    largest.mutable_at(row) = use.largest_free_block;
    largest_start.mutable_at(row) = use.largest_free_start;
  }
  columns["tile"] = tile_column;
  columns["used"] = used;
  columns["free"] = free;
  columns["largest_free_block"] = largest;
  columns["largest_free_start"] = largest_start;
  // The bytes of each kind that uses memory; "free" is the column above.
  for (std::size_t kind = 0; kind + 1 < zor::MEMORY_KIND_COUNT; ++kind) {
    auto bytes = column<std::uint32_t>(tiles.size());
    for (std::size_t row = 0; row < tiles.size(); ++row) {
      // at() throws std::out_of_range if a tile's kind_bytes is shorter than the kind count.
      bytes.mutable_at(row) = tiles[row].use.kind_bytes.at(kind);
    }
    // Each column is named by memory_kind_name, so these names sit alongside the fixed columns
    // above.
    const auto name = zor::memory_kind_name(static_cast<zor::MemoryKind>(kind));
    columns[py::str(name.data(), name.size())] = bytes;
  }
  return frame("use_frame", columns);
}

template py::object memory_map_frame(const zor::Application&);
template py::object memory_map_frame(const zor::ApplicationView&);
template py::object memory_use_frame(const zor::Application&);
template py::object memory_use_frame(const zor::ApplicationView&);

}  // namespace zor_python
