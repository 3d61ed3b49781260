/*
 * Checks that diff reports each difference between two applications, or two profile reports, as
 * one line that begins with the field's path. It also checks that count_differences tallies those
 * lines. Each case copies the with_data application, applies one change, and compares the lines
 * twice: once for the objects themselves and once for PackageViews opened on their written bytes.
 * Byte data is reported as runs at tile addresses, not byte by byte.
 */
#include <zor/package/debug_text.hpp>
#include <zor/package/diff.hpp>
#include <zor/package/package_view.hpp>

#include "checks.hpp"
#include "support/written.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zor {
namespace {

// Expects a successful diff and renders each Difference through difference_line; on failure
// value_or yields an empty list, so the caller's comparison can still pass for the "equal" case,
// which is why the expectation here is needed.
std::vector<std::string> lines_of(const Result<std::vector<Difference>>& differences) {
  EXPECT_TRUE(differences.has_value());
  std::vector<std::string> lines;
  for (const auto& difference : differences.value_or(std::vector<Difference>{})) {
    lines.push_back(difference_line(difference));
  }
  return lines;
}

// The sample with a 0x2000-byte segment of counting data on a second tile.
Application with_data() {
  Application application = tests::extended_sample();
  // Each byte holds the low eight bits of its offset, so a line's old value follows from its
  // address: offset 0x1f4 holds 0xf4 and offset 0x1fff holds 0xff.
  std::vector<std::uint8_t> data(0x2000);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>(i);
  }
  application.tiles.push_back(
      TileImage{.physical_tile = 5,
                .entry_point = 0x4c000,
                .segments = {Segment{.address = 0x4c000, .memory_size = 0x2000, .data = data}}});
  application.entry_points = {EntryPoint{.name = "main", .command = 1}};
  return application;
}

struct DiffCase {
  std::string name;
  std::function<void(Application&)> change;
  std::vector<std::string> lines;
};

TEST(Diff, OneLinePerDifferenceWithItsPath) {
  const std::vector<DiffCase> cases{
      {"equal", [](Application&) {}, {}},
      {"one byte",
       [](Application& a) { a.tiles[1].segments[0].data[0x1f4] = 0x13; },
       {"/tiles/1/segments/0/data: 1 byte differs at 0x4c1f4 (0xf4 -> 0x13)"}},
      {"a changed block is one run",
       [](Application& a) {
         // Every second byte of 0x1000 bytes from offset 0x100 is flipped. The untouched bytes
         // between them do not split the run, so one line spans 0x4c100..0x4d0ff and counts 2048
         // changed bytes; the first, at offset 0x100, held 0x00.
         for (std::size_t i = 0x100; i < 0x1100; i += 2) {
           a.tiles[1].segments[0].data[i] ^= 0xff;
         }
       },
       {"/tiles/1/segments/0/data: 2048 bytes differ in 0x4c100..0x4d0ff (first 0x00 -> 0xff)"}},
      {"runs far apart",
       [](Application& a) {
         a.tiles[1].segments[0].data[0] = 0xaa;
         a.tiles[1].segments[0].data[0x1fff] = 0xbb;
       },
       {"/tiles/1/segments/0/data: 1 byte differs at 0x4c000 (0x00 -> 0xaa)",
        "/tiles/1/segments/0/data: 1 byte differs at 0x4dfff (0xff -> 0xbb)"}},
      {"data grown and shrunk",
       [](Application& a) {
         a.tiles[0].segments[0].data.push_back(9);
         // Cutting 0x2000 bytes to 0x1000 removes the upper 4096, which begin at 0x4c000 + 0x1000
         // = 0x4d000.
         a.tiles[1].segments[0].data.resize(0x1000);
       },
       {"/tiles/0/segments/0/data: 1 byte added at 0x4c004",
        "/tiles/1/segments/0/data: 4096 bytes removed at 0x4d000"}},
      {"changed fields",
       [](Application& a) {
         // The expected lines follow the order in which diff walks the fields (tiles, host
         // exchange, entry points, profile tiles), not the order of these edits.
         a.tiles[1].entry_point = 0x4c010;
         a.entry_points[0].name = "start";
         a.profile_tiles[0].steps[0].kind = ProfileStepKind::Idle;
         a.host_exchange.calls[0].invocations = 3;
       },
       {"/tiles/1/entry_point: 0x4c000 -> 0x4c010", "/host_exchange/calls/0/invocations: 1 -> 3",
        "/entry_points/0/name: \"main\" -> \"start\"", "/profile_tiles/0/steps/0/kind: Compute -> Idle"}},
      {"added tile and removed entry point",
       [](Application& a) {
         a.tiles.push_back(TileImage{.physical_tile = 9});
         a.entry_points.clear();
         a.host_exchange.attach_order.push_back(1);
       },
       {"/tiles/2: added TileImage physical_tile 9", "/host_exchange/attach_order/2: added 1",
        "/entry_points/0: removed EntryPoint name \"main\""}},
  };
  // The package is written and opened once; each case edits a copy of the application, so no
  // change reaches before.
  const Application before = with_data();
  const auto before_bytes = test_support::written(before);
  const auto before_view = PackageView::open(before_bytes);
  ASSERT_TRUE(before_view.has_value());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Application after = before;
    test.change(after);
    EXPECT_EQ(lines_of(diff(before, after)), test.lines);
    // Views of the written packages differ in the same places.
    const auto after_bytes = test_support::written(after);
    const auto after_view = PackageView::open(after_bytes);
    ASSERT_TRUE(after_view.has_value());
    EXPECT_EQ(lines_of(diff(before_view->application(), after_view->application())), test.lines);
  }
}

TEST(Diff, CountsTheDifferencesAndComparesReports) {
  Application after = with_data();
  // These bytes held 3 and 5, so both now differ. Lying two apart, they form one run of 2 bytes.
  // The new tile is the one addition and compiler_version the one change.
  after.tiles[1].segments[0].data[3] = 0;
  after.tiles[1].segments[0].data[5] = 0;
  after.tiles.push_back(TileImage{.physical_tile = 9});
  after.compiler_version = "0.2.0";
  const auto differences = diff(with_data(), after);
  ASSERT_TRUE(differences.has_value());
  EXPECT_EQ(count_differences(*differences),
            (DifferenceCounts{.changed = 1, .added = 1, .removed = 0, .byte_runs = 1, .bytes = 2}));

  const ProfileReport report{
      .clock_hz = 100,
      .tiles = {TileProfile{.physical_tile = 1, .samples = {CycleSample{.start_cycle = 1, .end_cycle = 2}}}}};
  ProfileReport later = report;
  later.tiles[0].samples[0].end_cycle = 7;
  later.tiles[0].samples.push_back(CycleSample{});
  EXPECT_EQ(lines_of(diff(report, later)), (std::vector<std::string>{"/tiles/0/samples/0/end_cycle: 2 -> 7",
                                                                     "/tiles/0/samples/1: added CycleSample"}));
}

}  // namespace
}  // namespace zor
