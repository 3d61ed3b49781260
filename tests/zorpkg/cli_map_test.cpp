// zorpkg end to end: map, the memory of every tile.
#include "cli_fixture.hpp"
#include "support/message_bytes.hpp"
#include "support/written.hpp"

#include "application.capnp.h"

#include <zor/package/memory_map.hpp>
#include <zor/package/model.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zorpkg::cli_test {
namespace {

using testing::HasSubstr;

// Three tiles. Tile 0: segment 0 (16 bytes, 4 of data) at the window's
// start and segment 1 right after it, the input "x" across both, the region
// "code" over segment 0 and the symbols "main" and "loop" in it, "loop" one
// byte before the end of segment 0. Tile 1 is half full, tile 2 full, each
// with one segment.
zor::Application layered() {
  // Tile 0 spans 32 bytes (two 16-byte segments from the window base). Tile 1 fills half the
  // window, tile 2 the whole of it. The summary and histogram tests depend on these sizes.
  zor::Application application;
  const auto base = zor::TILE_MEMORY_BASE;
  application.tiles = {
      zor::TileImage{.physical_tile = 0,
                     .segments = {zor::Segment{.address = base, .memory_size = 16, .data = {1, 2, 3, 4}},
                                  zor::Segment{.address = base + 16, .memory_size = 16, .data = {}}}},
      zor::TileImage{.physical_tile = 1,
                     .segments = {zor::Segment{.address = base, .memory_size = zor::TILE_MEMORY_SIZE / 2}}},
      zor::TileImage{.physical_tile = 2,
                     .segments = {zor::Segment{.address = base, .memory_size = zor::TILE_MEMORY_SIZE}}},
  };
  // The slice starts 8 bytes into segment 0 and runs 16 bytes, to base + 24. It crosses from
  // segment 0 into segment 1, so the map lists ranges that overlap partly and are not nested.
  application.inputs = {zor::Binding{
      .name = "x", .slices = {zor::RegionSlice{.tile = 0, .tile_address = base + 8, .file_offset = 0, .size = 16}}}};
  // "loop" at base + 15 ends the 15-byte extent of "main": main runs 0x4c000..0x4c00f and loop
  // 0x4c00f..0x4c010, as the tile 0 listing expects.
  application.debug_symbols = {zor::DebugSymbol{.name = "main", .address = base},
                               zor::DebugSymbol{.name = "loop", .address = base + 15}};
  // The region names tile 0 only. The symbols name no tile, so the summary test finds them on
  // tiles 1 and 2 as well.
  application.debug_regions = {zor::DebugRegion{.physical_tile = 0, .address = base, .size = 16, .name = "code"}};
  return application;
}

using MapTest = ZorpkgTest;

TEST_F(MapTest, OneTileListsItsRangesByAddressWithWhatTheyLieOver) {
  const auto package = write_package("layered.pkg", layered());
  // --tile 0 prints the header, the per-kind byte counts and the range table for that one tile.
  const auto outcome = run({"map", package, "--tile", "0"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The window is 0xe8000 - 0x4c000 = 638,976 bytes. Tile 0 uses 32, leaving 638,944 free in one
  // block from base + 32. Zero bytes are 12 + 16 = 28 (the two zero tails). Symbol bytes are 15 +
  // 1 = 16. The "over" column names an earlier range that the row lies in or crosses, such as
  // segment 1 under input x.
  EXPECT_EQ(outcome.out,
            "Tile 0: 32 bytes used, 638,944 free (0.0 % used); largest free block 638,944 bytes at 0x4c020\n"
            "  data 4, zero 28, input 16, output 0, weight 0, region 16, symbol 16\n"
            "\n"
            "start    end         size  kind    name         over\n"
            "0x4c000  0x4c010       16  region  code\n"
            "0x4c000  0x4c00f       15  symbol  main         region code\n"
            "0x4c000  0x4c004        4  data    segment 0    region code\n"
            "0x4c004  0x4c010       12  zero    segment 0    region code\n"
            "0x4c008  0x4c018       16  input   x (slice 0)  region code\n"
            "0x4c00f  0x4c010        1  symbol  loop         input x (slice 0)\n"
            "0x4c010  0x4c020       16  zero    segment 1    input x (slice 0)\n"
            "0x4c020  0xe8000  638,944  free\n");
}

TEST_F(MapTest, SummaryRanksTilesByUseAndByTheirLargestFreeBlock) {
  const auto package = write_package("layered.pkg", layered());
  // --top 2 keeps two rows in each ranking table. The totals and the histogram still count all
  // three tiles.
  const auto outcome = run({"map", package, "--top", "2"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // 3 × 638,976 = 1,916,928 bytes. The used bytes are 32 + 319,488 + 638,976 = 958,496, which is
  // 50.0 % of the total.
  EXPECT_THAT(outcome.out, HasSubstr("Memory of 3 tiles: window 0x4c000..0xe8000, 638,976 bytes each\n"
                                     "  used 958,496 of 1,916,928 bytes (50.0 %); largest free block of any tile "
                                     "638,944 bytes\n"));
  // The histogram puts tile 0 (0.0 %) in 0-10 %, tile 1 (50.0 %) in 50-60 % and tile 2 (100.0 %)
  // in 90-100 %.
  EXPECT_THAT(outcome.out, HasSubstr("0-10 %        1\n"));
  EXPECT_THAT(outcome.out, HasSubstr("50-60 %       1\n"));
  EXPECT_THAT(outcome.out, HasSubstr("90-100 %      1\n"));
  // Fullest first: tiles 2 and 1 of the three. The symbols lie on every
  // tile whose segments hold their addresses, so on these too.
  EXPECT_THAT(outcome.out, HasSubstr("Fullest tiles (2 of 3, by bytes used)\n"
                                     "tile     used   used %     free  largest free  data     zero  input  output  "
                                     "weight  region   symbol\n"
                                     "   2  638,976  100.0 %        0             0     0  638,976      0       0  "
                                     "     0       0  638,976\n"
                                     "   1  319,488   50.0 %  319,488       319,488     0  319,488      0       0  "
                                     "     0       0  319,488\n"));
  // Tile 2 has no free block, so its start shows "-". Tile 1 has 319,488 = 0x4e000 free bytes from
  // 0x4c000 + 0x4e000 = 0x9a000. Tile 0 falls outside the top 2 because its block is the largest.
  EXPECT_THAT(outcome.out, HasSubstr("Smallest largest free blocks (2 of 3, by largest free block)\n"
                                     "tile  largest free  at          free   used %\n"
                                     "   2             0  -              0  100.0 %\n"
                                     "   1       319,488  0x9a000  319,488   50.0 %\n"));
}

// The JSON holds every tile with every range as the library maps it.
TEST_F(MapTest, JsonHoldsTheLibrarysMapOfEveryTile) {
  const auto application = layered();
  const auto package = write_package("layered.pkg", application);
  const auto outcome = run({"map", package, "--json"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto json = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(json["file"], package);
  EXPECT_EQ(json["memory_base"], zor::TILE_MEMORY_BASE);
  // The expected values come from the library's own memory_map of the same application. The JSON
  // must agree with it field by field and range by range, in the same order.
  const auto map = zor::memory_map(application);
  ASSERT_TRUE(map);
  ASSERT_EQ(json["tiles"].size(), map->size());
  for (std::size_t position = 0; position < map->size(); ++position) {
    const auto& tile = (*map)[position];
    const auto& shown = json["tiles"][position];
    EXPECT_EQ(shown["physical_tile"], tile.physical_tile);
    EXPECT_EQ(shown["used"], tile.use.used);
    EXPECT_EQ(shown["free"], tile.use.free);
    EXPECT_EQ(shown["largest_free_block"], tile.use.largest_free_block);
    EXPECT_EQ(shown["largest_free_start"], tile.use.largest_free_start);
    // Every MemoryKind index up to MEMORY_KIND_COUNT is looked up by its name, so a kind missing
    // from "kind_bytes" fails the test.
    for (std::size_t kind = 0; kind < zor::MEMORY_KIND_COUNT; ++kind) {
      EXPECT_EQ(shown["kind_bytes"][zor::memory_kind_name(static_cast<zor::MemoryKind>(kind))],
                tile.use.kind_bytes.at(kind));
    }
    ASSERT_EQ(shown["ranges"].size(), tile.ranges.size());
    for (std::size_t index = 0; index < tile.ranges.size(); ++index) {
      const auto& range = tile.ranges[index];
      EXPECT_EQ(shown["ranges"][index],
                (nlohmann::json{{"start", range.start},
                                {"end", range.end},
                                {"kind", zor::memory_kind_name(range.kind)},
                                {"record", range.record},
                                {"slice", range.slice},
                                {"name", range.name}}));
    }
  }
  // --tile 1 must give the exact object found at position 1 of the full listing, because the tiles
  // were built in physical order 0, 1, 2.
  const auto one = run({"map", package, "--json", "--tile", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  const auto one_json = nlohmann::json::parse(one.out);
  ASSERT_EQ(one_json["tiles"].size(), 1U);
  EXPECT_EQ(one_json["tiles"][0], json["tiles"][1]);
}

TEST_F(MapTest, MissingTileAndBrokenPackageAreReported) {
  const auto package = write_package("layered.pkg", layered());
  // An unknown tile exits with status 1 and writes nothing to standard output, only the message on
  // standard error.
  const auto missing = run({"map", package, "--tile", "7"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_THAT(missing.err, HasSubstr("no tile 7 in the package"));

  // Overlapping segments break a rule: the map is shown, then the rule.
  const auto bytes = zor::test_support::edited<zor::schema::Application>(
      zor::test_support::written(layered()),
      [](auto root) { root.getTiles()[0].getSegments()[1].setAddress(zor::TILE_MEMORY_BASE + 8); });
  const auto file = write_file("broken.pkg", std::string(bytes.begin(), bytes.end()));
  // Status 1 comes with a full map on standard output. The overlap rule appears on standard error
  // only after the map is printed.
  const auto shown = run({"map", file, "--tile", "0"});
  EXPECT_EQ(shown.status, 1);
  EXPECT_THAT(shown.out, HasSubstr("0x4c008  0x4c018       16  zero    segment 1"));
  EXPECT_THAT(shown.err, HasSubstr("overlapping segments on tile 0"));
}

}  // namespace
}  // namespace zorpkg::cli_test
