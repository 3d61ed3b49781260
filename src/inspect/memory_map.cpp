// The memory map of every tile. One pass hands each binding slice and debug
// region to its tile; then each tile's ranges are sorted once and swept once
// for the gaps and the bytes of each kind. Addresses come from packages we
// did not make: every end is formed in 64 bits and cut to the window before
// it is narrowed.
#include <zor/package/layout.hpp>
#include <zor/package/memory_map.hpp>

#include "base/failure.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace zor {
namespace {

bool range_order(const MemoryRange& a, const MemoryRange& b) noexcept {
  return std::tuple(a.start, b.end, a.kind, a.record, a.slice) < std::tuple(b.start, a.end, b.kind, b.record, b.slice);
}

// Appends [start, end) cut to the window, unless nothing of it is left.
void add_range(std::vector<MemoryRange>& ranges, std::uint64_t start, std::uint64_t end, MemoryKind kind,
               std::size_t record, std::size_t slice, std::string_view name) {
  start = std::max<std::uint64_t>(start, TILE_MEMORY_BASE);
  end = std::min<std::uint64_t>(end, TILE_MEMORY_END);
  if (start < end) {
    ranges.push_back(MemoryRange{.start = static_cast<std::uint32_t>(start),
                                 .end = static_cast<std::uint32_t>(end),
                                 .kind = kind,
                                 .record = record,
                                 .slice = slice,
                                 .name = name});
  }
}

// The end of [start, start + size) in 64 bits, held at a value past the
// window when the sum would not fit.
std::uint64_t end_of(std::uint64_t start, std::uint64_t size) noexcept {
  return size > std::uint64_t{TILE_MEMORY_END} ? std::uint64_t{TILE_MEMORY_END} + start : start + size;
}

// The debug symbols sorted by address, each with the next higher address
// any symbol has (or none), so that a symbol's range is found without
// walking the others.
template <Storage S>
struct SymbolIndex {
  struct Entry {
    std::uint32_t address;
    std::size_t record;
    std::uint64_t next_address;  // 2^32 when no symbol lies higher
  };
  std::vector<Entry> entries;

  explicit SymbolIndex(std::span<const BasicDebugSymbol<S>> symbols) {
    entries.reserve(symbols.size());
    for (std::size_t record = 0; record < symbols.size(); ++record) {
      entries.push_back(Entry{.address = symbols[record].address, .record = record, .next_address = 0});
    }
    std::ranges::sort(entries, {}, [](const Entry& entry) { return std::pair(entry.address, entry.record); });
    std::uint64_t next = std::uint64_t{1} << 32U;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      entry->next_address = next;
      if (std::next(entry) != entries.rend() && std::next(entry)->address != entry->address) {
        next = entry->address;
      }
    }
  }
};

// The symbols whose address lies in [start, end) of one segment.
template <Storage S>
void add_symbols(std::vector<MemoryRange>& ranges, const SymbolIndex<S>& index,
                 std::span<const BasicDebugSymbol<S>> symbols, std::uint64_t start, std::uint64_t end) {
  using Entry = typename SymbolIndex<S>::Entry;
  auto entry = std::ranges::lower_bound(index.entries, start, {}, [](const Entry& e) { return std::uint64_t{e.address}; });
  for (; entry != index.entries.end() && entry->address < end; ++entry) {
    add_range(ranges, entry->address, std::min(entry->next_address, end), MemoryKind::Symbol, entry->record, 0,
              symbols[entry->record].name);
  }
}

// Sorts the tile's ranges, adds a Free range for every gap, and works out
// its use.
void complete(TileMemoryMap& tile) {
  auto& ranges = tile.ranges;
  std::ranges::sort(ranges, range_order);
  const std::size_t covered_count = ranges.size();
  std::array<std::uint32_t, MEMORY_KIND_COUNT> covered_to{};
  covered_to.fill(TILE_MEMORY_BASE);
  std::uint32_t any_to = TILE_MEMORY_BASE;
  auto& use = tile.use;
  const auto gap = [&](std::uint32_t start, std::uint32_t end) {
    ranges.push_back(MemoryRange{.start = start, .end = end, .kind = MemoryKind::Free, .record = 0, .slice = 0, .name = {}});
    use.free += end - start;
    if (end - start > use.largest_free_block) {
      use.largest_free_block = end - start;
      use.largest_free_start = start;
    }
  };
  for (std::size_t position = 0; position < covered_count; ++position) {
    const MemoryRange range = ranges[position];
    auto& kind_to = covered_to[static_cast<std::size_t>(range.kind)];
    if (range.end > kind_to) {
      use.kind_bytes[static_cast<std::size_t>(range.kind)] += range.end - std::max(range.start, kind_to);
      kind_to = range.end;
    }
    if (range.start > any_to) {
      gap(any_to, range.start);
    }
    any_to = std::max(any_to, range.end);
  }
  if (any_to < TILE_MEMORY_END) {
    gap(any_to, TILE_MEMORY_END);
  }
  use.used = TILE_MEMORY_SIZE - use.free;
  use.kind_bytes[static_cast<std::size_t>(MemoryKind::Free)] = use.free;
  std::inplace_merge(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(covered_count), ranges.end(),
                     range_order);
}

}  // namespace

template <Storage S>
Result<std::vector<TileMemoryMap>> memory_map(const BasicApplication<S>& application) try {
  std::vector<TileMemoryMap> tiles(application.tiles.size());
  std::unordered_map<std::uint32_t, std::size_t> position_of;
  position_of.reserve(application.tiles.size());
  for (std::size_t position = 0; position < application.tiles.size(); ++position) {
    tiles[position].physical_tile = application.tiles[position].physical_tile;
    tiles[position].tile = position;
    position_of.try_emplace(application.tiles[position].physical_tile, position);  // the first of a number
  }
  const auto ranges_of = [&](std::uint32_t physical_tile) -> std::vector<MemoryRange>* {
    const auto found = position_of.find(physical_tile);
    return found == position_of.end() ? nullptr : &tiles[found->second].ranges;
  };

  constexpr std::array BINDING_KINDS{MemoryKind::Input, MemoryKind::Output, MemoryKind::Weight};
  const auto lists = binding_lists(application);
  for (std::size_t list = 0; list < lists.size(); ++list) {
    for (std::size_t record = 0; record < lists[list].bindings.size(); ++record) {
      const auto& binding = lists[list].bindings[record];
      for (std::size_t slice = 0; slice < binding.slices.size(); ++slice) {
        const RegionSlice& piece = binding.slices[slice];
        if (auto* ranges = ranges_of(piece.tile)) {
          add_range(*ranges, piece.tile_address, end_of(piece.tile_address, piece.size), BINDING_KINDS.at(list),
                    record, slice, binding.name);
        }
      }
    }
  }

  std::vector<std::size_t> regions_of_every_tile;
  for (std::size_t record = 0; record < application.debug_regions.size(); ++record) {
    const auto& region = application.debug_regions[record];
    if (region.physical_tile == NO_PHYSICAL_TILE) {
      regions_of_every_tile.push_back(record);
    } else if (auto* ranges = ranges_of(region.physical_tile)) {
      add_range(*ranges, region.address, end_of(region.address, region.size), MemoryKind::Region, record, 0,
                region.name);
    }
  }

  const std::span<const BasicDebugSymbol<S>> symbols(application.debug_symbols);
  const SymbolIndex<S> symbol_index(symbols);
  for (auto& tile : tiles) {
    const auto& image = application.tiles[tile.tile];
    const bool owns_number = position_of.at(tile.physical_tile) == tile.tile;
    for (std::size_t record = 0; record < image.segments.size(); ++record) {
      const auto& segment = image.segments[record];
      const std::uint64_t start = segment.address;
      const std::uint64_t end = start + segment.memory_size;
      const std::uint64_t data_end = std::min<std::uint64_t>(start + segment.data.size(), end);
      add_range(tile.ranges, start, data_end, MemoryKind::Data, record, 0, {});
      add_range(tile.ranges, data_end, end, MemoryKind::ZeroFill, record, 0, {});
    }
    if (owns_number) {
      for (std::size_t record = 0; record < image.segments.size(); ++record) {
        const auto& segment = image.segments[record];
        add_symbols(tile.ranges, symbol_index, symbols, segment.address,
                    std::uint64_t{segment.address} + segment.memory_size);
      }
      for (const std::size_t record : regions_of_every_tile) {
        const auto& region = application.debug_regions[record];
        add_range(tile.ranges, region.address, end_of(region.address, region.size), MemoryKind::Region, record, 0,
                  region.name);
      }
    }
    complete(tile);
  }
  return tiles;
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

template Result<std::vector<TileMemoryMap>> memory_map(const Application&);
template Result<std::vector<TileMemoryMap>> memory_map(const ApplicationView&);

}  // namespace zor
