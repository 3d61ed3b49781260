// The memory map against a plain reference that marks every byte of every
// tile's window from the package's records, on generated packages to which
// debug symbols and regions in and around their segments are added (the
// generator's own lie anywhere in the 32-bit space, rarely in a segment).
// Each byte carries the sum of a hash of every (kind, record, slice, name)
// that covers it and the set of kinds that do: the map's ranges must mark
// the same, the gaps must be the unmarked bytes, and the use figures must be
// counted from the marks. The map of the package's view must be the same.
//
//   ZOR_PROPERTY_CASES=N   run N cases (default below)
//   ZOR_PROPERTY_SEED=S    run only the case of seed S, as a failure names it
#include "property_case.hpp"
#include "support/choices.hpp"

#include <zor/package/memory_map.hpp>
#include <zor/package/package_view.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zor::property {
namespace {

// Each case marks every byte of every tile twice: fewer under the
// sanitizers, where each byte costs many times more.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t DEFAULT_CASES = 8;
#else
constexpr std::size_t DEFAULT_CASES = 40;
#endif
constexpr std::uint64_t FIXED_SEED = 0x5eed'2026'0036'0001;

// What covers one byte: the sum of the hashes of its coverers and the bit
// of each kind among them.
struct Marks {
  std::vector<std::uint64_t> sums = std::vector<std::uint64_t>(TILE_MEMORY_SIZE);
  std::vector<std::uint8_t> kinds = std::vector<std::uint8_t>(TILE_MEMORY_SIZE);

  // Unmarks every byte, keeping the buffers.
  void clear() {
    std::ranges::fill(sums, 0);
    std::ranges::fill(kinds, 0);
  }

  void mark(std::uint64_t address, MemoryKind kind, std::uint64_t hash) {
    sums[address - TILE_MEMORY_BASE] += hash;
    kinds[address - TILE_MEMORY_BASE] |= static_cast<std::uint8_t>(1U << static_cast<unsigned>(kind));
  }
};

std::uint64_t label(MemoryKind kind, std::size_t record, std::size_t slice, std::string_view name) {
  const auto text = fmt::format("{}/{}/{}/{}", memory_kind_name(kind), record, slice, name);
  return std::hash<std::string>{}(text) * 0x9e3779b97f4a7c15 + 1;
}

bool in_window(std::uint64_t address) { return address >= TILE_MEMORY_BASE && address < TILE_MEMORY_END; }

// Marks [start, start + size) byte by byte where it lies in the window.
void mark_range(Marks& marks, std::uint64_t start, std::uint64_t size, MemoryKind kind, std::uint64_t hash) {
  for (std::uint64_t address = start; address - start < size && address < TILE_MEMORY_END; ++address) {
    if (in_window(address)) {
      marks.mark(address, kind, hash);
    }
  }
}

// Marks tile `tile` from the rules alone.
void reference_marks(Marks& marks, const Application& application, const TileImage& tile) {
  marks.clear();
  for (std::size_t record = 0; record < tile.segments.size(); ++record) {
    const auto& segment = tile.segments[record];
    const auto data = label(MemoryKind::Data, record, 0, {});
    const auto zero = label(MemoryKind::ZeroFill, record, 0, {});
    for (std::uint64_t offset = 0; offset < segment.memory_size; ++offset) {
      const bool initialised = offset < segment.data.size();
      if (in_window(segment.address + offset)) {
        marks.mark(segment.address + offset, initialised ? MemoryKind::Data : MemoryKind::ZeroFill,
                   initialised ? data : zero);
      }
    }
  }
  const std::vector<std::pair<const std::vector<Binding>*, MemoryKind>> lists{
      {&application.inputs, MemoryKind::Input},
      {&application.outputs, MemoryKind::Output},
      {&application.weights, MemoryKind::Weight}};
  for (const auto& [bindings, kind] : lists) {
    for (std::size_t record = 0; record < bindings->size(); ++record) {
      const auto& binding = (*bindings)[record];
      for (std::size_t slice = 0; slice < binding.slices.size(); ++slice) {
        const auto& piece = binding.slices[slice];
        if (piece.tile == tile.physical_tile) {
          mark_range(marks, piece.tile_address, piece.size, kind, label(kind, record, slice, binding.name));
        }
      }
    }
  }
  for (std::size_t record = 0; record < application.debug_regions.size(); ++record) {
    const auto& region = application.debug_regions[record];
    if (region.physical_tile == tile.physical_tile || region.physical_tile == NO_PHYSICAL_TILE) {
      mark_range(marks, region.address, region.size, MemoryKind::Region,
                 label(MemoryKind::Region, record, 0, region.name));
    }
  }
  // A symbol covers the bytes of the segment that holds its address, from
  // there up to the first address at which another symbol lies.
  for (std::size_t record = 0; record < application.debug_symbols.size(); ++record) {
    const auto& symbol = application.debug_symbols[record];
    for (const auto& segment : tile.segments) {
      const std::uint64_t end = std::uint64_t{segment.address} + segment.memory_size;
      if (symbol.address < segment.address || symbol.address >= end) {
        continue;
      }
      std::uint64_t stop = end;
      for (const auto& other : application.debug_symbols) {
        if (other.address > symbol.address) {
          stop = std::min<std::uint64_t>(stop, other.address);
        }
      }
      mark_range(marks, symbol.address, stop - symbol.address, MemoryKind::Symbol,
                 label(MemoryKind::Symbol, record, 0, symbol.name));
    }
  }
  const auto free = label(MemoryKind::Free, 0, 0, {});
  for (std::size_t offset = 0; offset < TILE_MEMORY_SIZE; ++offset) {
    if (marks.kinds[offset] == 0) {
      marks.mark(TILE_MEMORY_BASE + offset, MemoryKind::Free, free);
    }
  }
}

// The use figures counted from the marks.
TileMemoryUse reference_use(const Marks& marks) {
  const auto free_bit = static_cast<std::uint8_t>(1U << static_cast<unsigned>(MemoryKind::Free));
  TileMemoryUse use;
  std::uint32_t run = 0;
  for (std::uint32_t offset = 0; offset < TILE_MEMORY_SIZE; ++offset) {
    for (std::size_t kind = 0; kind < MEMORY_KIND_COUNT; ++kind) {
      use.kind_bytes[kind] += (marks.kinds[offset] >> kind) & 1U;
    }
    run = marks.kinds[offset] == free_bit ? run + 1 : 0;
    if (run > use.largest_free_block) {
      use.largest_free_block = run;
      use.largest_free_start = TILE_MEMORY_BASE + offset + 1 - run;
    }
  }
  use.free = use.kind_bytes[static_cast<std::size_t>(MemoryKind::Free)];
  use.used = TILE_MEMORY_SIZE - use.free;
  return use;
}

// Where the map of one tile differs from the reference, or nothing; marks
// and expected are the buffers to mark in.
std::string disagreement(const Application& application, const TileImage& tile, const TileMemoryMap& map,
                         Marks& marks, Marks& expected) {
  marks.clear();
  std::set<std::tuple<MemoryKind, std::size_t, std::size_t>> labels;
  for (std::size_t position = 0; position < map.ranges.size(); ++position) {
    const auto& range = map.ranges[position];
    if (range.start >= range.end || range.start < TILE_MEMORY_BASE || range.end > TILE_MEMORY_END) {
      return fmt::format("range {} is 0x{:x}..0x{:x}", position, range.start, range.end);
    }
    if (position > 0 && std::tuple(range.start, map.ranges[position - 1].end) <
                            std::tuple(map.ranges[position - 1].start, range.end)) {
      return fmt::format("range {} at 0x{:x} is out of order", position, range.start);
    }
    // Each record once, and the gaps as long as they go.
    if (range.kind != MemoryKind::Free && !labels.emplace(range.kind, range.record, range.slice).second) {
      return fmt::format("{} record {} slice {} is split", memory_kind_name(range.kind), range.record, range.slice);
    }
    mark_range(marks, range.start, range.end - range.start, range.kind,
               label(range.kind, range.record, range.slice, range.name));
  }
  reference_marks(expected, application, tile);
  for (std::uint32_t offset = 0; offset < TILE_MEMORY_SIZE; ++offset) {
    if (marks.sums[offset] != expected.sums[offset] || marks.kinds[offset] != expected.kinds[offset]) {
      return fmt::format("byte 0x{:x}: kinds {:#x}, expected {:#x}", TILE_MEMORY_BASE + offset, marks.kinds[offset],
                         expected.kinds[offset]);
    }
  }
  for (std::size_t position = 1; position < map.ranges.size(); ++position) {
    if (map.ranges[position].kind == MemoryKind::Free) {
      for (std::size_t before = 0; before < position; ++before) {
        if (map.ranges[before].kind == MemoryKind::Free && map.ranges[before].end == map.ranges[position].start) {
          return fmt::format("free ranges touch at 0x{:x}", map.ranges[position].start);
        }
      }
    }
  }
  if (map.use != reference_use(expected)) {
    return fmt::format("use: used {} free {} largest {} at 0x{:x}", map.use.used, map.use.free,
                       map.use.largest_free_block, map.use.largest_free_start);
  }
  return {};
}

// Symbols and regions where the map has to decide: at the start, inside and
// at the last byte of segments, two at one address, regions over segments,
// across the window's edges and of no single tile.
void add_debug_entries(Application& application, test_support::Choices& choices) {
  std::size_t named = 0;
  for (const auto& tile : application.tiles) {
    for (const auto& segment : tile.segments) {
      if (segment.memory_size == 0 || choices.between(0, 2) == 0) {
        continue;
      }
      const std::uint64_t last = segment.address + segment.memory_size - 1;
      for (const std::uint64_t address : {std::uint64_t{segment.address}, choices.between(segment.address, last), last}) {
        for (auto copies = choices.between(0, 2); copies > 0; --copies) {
          application.debug_symbols.push_back(
              DebugSymbol{.name = fmt::format("s{}", named++), .address = static_cast<std::uint32_t>(address)});
        }
      }
    }
    for (auto regions = choices.between(0, 3); regions > 0; --regions) {
      const auto start = choices.between(TILE_MEMORY_BASE - 0x100, TILE_MEMORY_END);
      const auto size = choices.between(0, 9) == 0 ? TILE_MEMORY_SIZE : choices.between(1, 0x2000);
      application.debug_regions.push_back(
          DebugRegion{.physical_tile = choices.between(0, 4) == 0 ? NO_PHYSICAL_TILE : tile.physical_tile,
                      .address = static_cast<std::uint32_t>(start),
                      .size = static_cast<std::uint32_t>(size),
                      .name = fmt::format("r{}", named++)});
    }
  }
}

std::uint64_t seed_of(std::size_t index) {
  std::uint64_t z = FIXED_SEED + (index + 1) * 0x9e3779b97f4a7c15;
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111eb;
  return z ^ (z >> 31U);
}

TEST(MemoryMapProperty, EveryByteOfEveryTileAgreesWithTheRecords) {
  std::vector<std::uint64_t> seeds;
  if (const char* seed = std::getenv("ZOR_PROPERTY_SEED")) {
    seeds.push_back(std::stoull(seed, nullptr, 0));
  } else {
    const char* cases = std::getenv("ZOR_PROPERTY_CASES");
    for (std::size_t index = 0, count = cases ? std::stoull(cases) : DEFAULT_CASES; index < count; ++index) {
      seeds.push_back(seed_of(index));
    }
  }
  Marks marks;
  Marks expected;
  for (const auto seed : seeds) {
    test_support::SeededChoices choices(seed);
    auto application = random_case(choices).application;
    add_debug_entries(application, choices);
    ASSERT_TRUE(application.validate()) << "ZOR_PROPERTY_SEED=" << seed;
    const auto map = memory_map(application);
    ASSERT_TRUE(map) << map.error().description();
    ASSERT_EQ(map->size(), application.tiles.size());
    for (std::size_t position = 0; position < map->size(); ++position) {
      const auto& tile = application.tiles[position];
      ASSERT_EQ((*map)[position].physical_tile, tile.physical_tile);
      const auto fault = disagreement(application, tile, (*map)[position], marks, expected);
      ASSERT_EQ(fault, "") << fmt::format("ZOR_PROPERTY_SEED={:#x}, tile {}", seed, tile.physical_tile);
    }
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(application.write(bytes));
    const auto view = PackageView::open(bytes);
    ASSERT_TRUE(view);
    const auto view_map = memory_map(view->application());
    ASSERT_TRUE(view_map);
    EXPECT_EQ(*view_map, *map) << fmt::format("the view's map differs, ZOR_PROPERTY_SEED={:#x}", seed);
  }
}

}  // namespace
}  // namespace zor::property
