// The memory map of packages that break rules: whatever their records say,
// every range stays in the window, no end wraps, and the slices, regions
// and symbols of a tile number go to its first tile. (Valid packages are
// held against a byte-by-byte reference in tests/property.)
#include <zor/package/memory_map.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zor {
namespace {

// One occupied range as the test compares it. The end is one past the last byte, so BASE to BASE +
// 0x10 covers 0x10 bytes. The defaulted == lets EXPECT_EQ compare whole vectors of these.
struct Shown {
  std::uint32_t start;
  std::uint32_t end;
  MemoryKind kind;

  bool operator==(const Shown&) const = default;
};

// Keeps only the ranges whose kind is not Free, in the order the tile map lists them, so each
// expectation names just the occupied spans; the free gaps are checked through use.free instead.
std::vector<Shown> covered(const TileMemoryMap& tile) {
  std::vector<Shown> shown;
  for (const auto& range : tile.ranges) {
    if (range.kind != MemoryKind::Free) {
      shown.push_back({range.start, range.end, range.kind});
    }
  }
  return shown;
}

constexpr auto BASE = TILE_MEMORY_BASE;
constexpr auto END = TILE_MEMORY_END;
// A slice size this large makes tile_address + size overflow 64 bits, so the map must clip it
// without wrapping to a small end.
constexpr auto MAX64 = std::numeric_limits<std::uint64_t>::max();

TEST(MemoryMap, RangesOfBrokenRecordsStayInTheWindowWithoutWrapping) {
  struct Case {
    std::string name;
    Application application;
    std::vector<Shown> expected;
  };
  // Every case maps onto a single image on physical tile 0, which is why each map holds exactly
  // one tile.
  const auto tile = [](std::vector<Segment> segments) {
    return TileImage{.physical_tile = 0, .segments = std::move(segments)};
  };
  // Worked cases. A segment at BASE - 0x10 of 0x20 bytes keeps only BASE to BASE + 0x10, and its
  // one data byte lies below the window, so what remains is zero fill. Data of 8 bytes in a 4-byte
  // segment shows 4 bytes. A segment from 0xffffff00 with 0x100 bytes ends exactly at 2^32 and
  // shows nothing here. A huge slice at END - 4 shows END - 4 to END. A slice aimed at tile 9,
  // which has no image, is dropped rather than failing. A region with no physical tile covering 0
  // to 0xffffffff shows as BASE to END.
  const std::vector<Case> cases{
      {"segment across the window's start",
       Application{.tiles = {tile({Segment{.address = BASE - 0x10, .memory_size = 0x20, .data = {1}}})}},
       {{BASE, BASE + 0x10, MemoryKind::ZeroFill}}},
      {"data longer than the memory size",
       Application{.tiles = {tile({Segment{.address = BASE, .memory_size = 4, .data = {1, 2, 3, 4, 5, 6, 7, 8}}})}},
       {{BASE, BASE + 4, MemoryKind::Data}}},
      {"segment ending at 2^32",
       Application{.tiles = {tile({Segment{.address = 0xffffff00, .memory_size = 0x100}})}},
       {}},
      {"slice of 2^64 - 1 bytes near the end",
       Application{.tiles = {tile({})},
                   .weights = {Binding{.name = "w",
                                       .slices = {RegionSlice{.tile = 0, .tile_address = END - 4, .size = MAX64}}}}},
       {{END - 4, END, MemoryKind::Weight}}},
      {"slice of 2^64 - 1 bytes at 2^32 - 1",
       Application{.tiles = {tile({})},
                   .inputs = {Binding{.name = "x",
                                      .slices = {RegionSlice{.tile = 0, .tile_address = 0xffffffff, .size = MAX64}}}}},
       {}},
      {"slice on a tile without an image",
       Application{.tiles = {tile({})},
                   .outputs = {Binding{.name = "y", .slices = {RegionSlice{.tile = 9, .tile_address = BASE, .size = 4}}}}},
       {}},
      {"region up to 2^32 and one over the whole window",
       Application{.tiles = {tile({})},
                   .debug_regions = {DebugRegion{.physical_tile = 0, .address = 0xffffff00, .size = 0x100, .name = "r"},
                                     DebugRegion{.physical_tile = NO_PHYSICAL_TILE, .address = 0, .size = 0xffffffff,
                                                 .name = "all"}}},
       {{BASE, END, MemoryKind::Region}}},
  };
  // Each broken package must still map successfully into exactly one tile, and its byte use must
  // agree with the expected ranges.
  for (const auto& test : cases) {
    const auto map = memory_map(test.application);
    ASSERT_TRUE(map) << test.name;
    ASSERT_EQ(map->size(), 1U) << test.name;
    EXPECT_EQ(covered(map->front()), test.expected) << test.name;
    // used is the sum of the expected lengths. In the first case it is 0x10, so free must be
    // TILE_MEMORY_SIZE - 0x10. When nothing is expected, the whole window counts as free.
    std::uint64_t used = 0;
    for (const auto& range : test.expected) {
      used += range.end - range.start;
    }
    EXPECT_EQ(map->front().use.used, used) << test.name;
    EXPECT_EQ(map->front().use.free, TILE_MEMORY_SIZE - used) << test.name;
  }
}

TEST(MemoryMap, SlicesRegionsAndSymbolsOfATileNumberGoToItsFirstTile) {
  // Both images claim physical tile 5. The slice and the region carry only a tile number, and the
  // symbol carries no tile at all, so the test pins all three to the first image.
  const Application application{
      .tiles = {TileImage{.physical_tile = 5, .segments = {Segment{.address = BASE, .memory_size = 8}}},
                TileImage{.physical_tile = 5, .segments = {Segment{.address = BASE, .memory_size = 16}}}},
      .inputs = {Binding{.name = "x", .slices = {RegionSlice{.tile = 5, .tile_address = BASE + 0x100, .size = 4}}}},
      .debug_symbols = {DebugSymbol{.name = "s", .address = BASE}},
      .debug_regions = {DebugRegion{.physical_tile = 5, .address = BASE + 0x200, .size = 4, .name = "r"}},
  };
  const auto map = memory_map(application);
  ASSERT_TRUE(map);
  ASSERT_EQ(map->size(), 2U);
  // The symbol at BASE shows as BASE to BASE + 8. That is the length of the first image's 8-byte
  // segment, not the second image's 16.
  EXPECT_EQ(covered((*map)[0]), (std::vector<Shown>{{BASE, BASE + 8, MemoryKind::ZeroFill},
                                                    {BASE, BASE + 8, MemoryKind::Symbol},
                                                    {BASE + 0x100, BASE + 0x104, MemoryKind::Input},
                                                    {BASE + 0x200, BASE + 0x204, MemoryKind::Region}}));
  // The second image of tile 5 keeps only its own segment and receives none of the shared records.
  EXPECT_EQ(covered((*map)[1]), (std::vector<Shown>{{BASE, BASE + 16, MemoryKind::ZeroFill}}));
  // An application with no tiles maps to an empty list, not to a failure.
  EXPECT_TRUE(memory_map(Application{})->empty());
}

}  // namespace
}  // namespace zor
