// What fills each tile's memory: for every tile, the ranges of the tile
// memory window that its records cover (segment data, the zero-filled rest
// of a segment, binding slices, debug regions and symbols), the free gaps
// between them, and how much of the window is used.
//
// Every function takes an owned application or a view's (ApplicationView,
// see package_view.hpp) and is the same code for both; none of them reads a
// byte of tile data, only the records.
#pragma once

#include <zor/package/enum_names.hpp>
#include <zor/package/model.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zor {

// What covers a range of tile memory.
enum class MemoryKind : std::uint8_t {
  Data,      // a segment's initialised bytes
  ZeroFill,  // the rest of a segment's memory_size beyond its data
  Input,     // a slice of an input binding
  Output,    // a slice of an output binding
  Weight,    // a slice of a weight binding
  Region,    // a debug region of the tile, or of no single tile
  Symbol,    // a debug symbol, up to the next symbol or its segment's end
  Free,      // covered by none of the above
};
// How many kinds there are: the size of TileMemoryUse::kind_bytes.
inline constexpr std::size_t MEMORY_KIND_COUNT = 8;

// The names the map's text, JSON and Python forms use.
inline constexpr auto MEMORY_KIND_NAMES = name_table<MemoryKind>({
    {MemoryKind::Data, "data"},
    {MemoryKind::ZeroFill, "zero"},
    {MemoryKind::Input, "input"},
    {MemoryKind::Output, "output"},
    {MemoryKind::Weight, "weight"},
    {MemoryKind::Region, "region"},
    {MemoryKind::Symbol, "symbol"},
    {MemoryKind::Free, "free"},
});
static_assert(MEMORY_KIND_NAMES.entries.size() == MEMORY_KIND_COUNT);

// "data", "zero", "input", "output", "weight", "region", "symbol", "free".
[[nodiscard]] constexpr std::string_view memory_kind_name(MemoryKind kind) noexcept {
  return MEMORY_KIND_NAMES.name(kind);
}

// One range [start, end) of a tile's memory window and what covers it.
// Ranges of different records may overlap where no rule forbids it: a
// binding slice across two segments or in none, a region over segments.
struct MemoryRange {
  // The first byte's address.
  std::uint32_t start = 0;
  // The address after the last byte, above start.
  std::uint32_t end = 0;
  // What covers the range.
  MemoryKind kind = MemoryKind::Free;
  // The position of the record in its list: the segment among the tile's
  // segments (Data, ZeroFill), the binding in its list (Input, Output,
  // Weight), the region in debug_regions, the symbol in debug_symbols; 0
  // for Free.
  std::size_t record = 0;
  // For a binding slice, its position among the binding's slices; 0
  // otherwise.
  std::size_t slice = 0;
  // The binding's, region's or symbol's name, viewed in the application;
  // empty for segments and gaps.
  std::string_view name;

  bool operator==(const MemoryRange&) const = default;
};

// How much of one tile's window is used, and by what.
struct TileMemoryUse {
  // Bytes of the window that some range other than Free covers.
  std::uint32_t used = 0;
  // TILE_MEMORY_SIZE - used.
  std::uint32_t free = 0;
  // The longest run of free bytes.
  std::uint32_t largest_free_block = 0;
  // Where that run starts; TILE_MEMORY_END when the tile has none.
  std::uint32_t largest_free_start = TILE_MEMORY_END;
  // For each kind, in MemoryKind order, the bytes its ranges cover, each
  // byte counted once per kind; kinds overlap, so these add up to more than
  // `used` where ranges do.
  std::array<std::uint32_t, MEMORY_KIND_COUNT> kind_bytes{};

  bool operator==(const TileMemoryUse&) const = default;
};

// The map of one tile.
struct TileMemoryMap {
  // The tile's number.
  std::uint32_t physical_tile = 0;
  // Its position in the application's tiles.
  std::size_t tile = 0;
  // Sorted by start, then by end (longer first), then by kind, record and
  // slice; the Free ranges are the gaps that nothing else covers.
  std::vector<MemoryRange> ranges;
  // How much of the window the ranges use.
  TileMemoryUse use;

  bool operator==(const TileMemoryMap&) const = default;
};

// The map of every tile, in the order of the application's tiles.
//
// What lies on a tile: its segments; the slices whose `tile` is its number;
// the debug regions whose physical_tile is its number or NO_PHYSICAL_TILE;
// and each debug symbol whose address lies in one of its segments, which
// covers from there up to the next higher symbol address or the segment's
// end, whichever comes first (symbols of one address share the range;
// where segments overlap, which breaks a rule, once per segment).
// Every range is cut to the tile memory window and empty ranges are left
// out, so that a segment or region outside it (which only a broken package
// or a region's free address can give) never takes part. Where two tiles
// share a number (a broken package), the slices, regions and symbols go to
// the first of them, as extraction and tile images do.
//
// Takes time in proportion to the records plus the ranges produced, times
// the log of the ranges of a tile; reads no tile data. The names are viewed
// in `application`: the map is valid as long as it is (for a view, as long
// as the bytes under it). Fails with Io when memory runs out.
template <Storage S>
[[nodiscard]] Result<std::vector<TileMemoryMap>> memory_map(const BasicApplication<S>& application);

}  // namespace zor
