/*
 * Checks that profile_timeline turns each tile's 32-bit cycle counters into 64-bit start times
 * that never go back, with warnings for steps whose counter goes backward, stays put or is all
 * zero. It also checks that write_chrome_trace and summarize_profile agree with that timeline.
 * Table-driven cases describe one tile by its counters or by its own sample pairs, and
 * expect_one_tile_timeline checks each against both the timeline and the parsed trace JSON. The
 * remaining tests cover a shared origin against a per-tile one, an origin just before a wrap,
 * suspect steps left out or counted, and the notes these produce.
 */
#include <zor/package/chrome_trace.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

#include "support/profile_reports.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zor {
namespace {

using test_support::tile_of_counters;

constexpr std::uint32_t NEAR_WRAP = 4294967000U;  // 296 cycles before the counter wraps

struct ExpectedWarning {
  ProfileWarningKind kind;
  std::size_t first_sample;
  std::size_t last_sample;
  std::string message;
};

struct CounterCase {
  std::string name;
  std::vector<std::uint32_t> counters;
  std::vector<std::uint64_t> starts;
  std::uint64_t end;
  std::vector<ExpectedWarning> warnings;
};

// Each case gives n counters for n - 1 back-to-back steps of tile 5, with starts and end in
// cycles, which at 1 MHz are also the trace's microseconds.
const std::vector<CounterCase>& counter_cases() {
  using enum ProfileWarningKind;
  // First case traced: 2^32 - NEAR_WRAP is 296, so the step to 100 lasts 296 + 100 = 396, then 400
  // and 1500 follow, giving starts 0, 396, 796 and end 2296. In the half-range pair, 100 to 100 +
  // 2^31 differs by exactly 2^31 and counts forward, while one more cycle counts as backward, so
  // that step lasts 0 and the end is 0.
  static const std::vector<CounterCase> cases{
      {"wrap in the first step", {NEAR_WRAP, 100, 500, 2000}, {0, 396, 796}, 2296, {}},
      {"wrap in a middle step", {NEAR_WRAP, NEAR_WRAP + 200, 50, 60}, {0, 200, 346}, 356, {}},
      {"wrap at the last counter", {NEAR_WRAP, NEAR_WRAP + 100, NEAR_WRAP + 200, 4}, {0, 100, 200}, 300, {}},
      // A step whose counter went backward is suspect: it lasts no time.
      {"counter going backward",
       {100, 50, 200},
       {0, 0},
       150,
       {{Backward, 0, 0, "tile 5 step 0: counter goes backward from 100 to 50"}}},
      {"all counters zero", {0, 0, 0}, {0, 0}, 0, {{AllZero, 0, 1, "tile 5 steps 0..1: all counters are 0"}}},
      {"one step", {7, 9}, {0}, 2, {}},
      {"zero-length runs",
       {10, 10, 10, 20, 20},
       {0, 0, 0, 10},
       10,
       {{ZeroLength, 0, 1, "tile 5 steps 0..1: 2 steps of zero length (counter 10)"},
        {ZeroLength, 3, 3, "tile 5 step 3: zero length (counter 20)"}}},
      // Warnings come in sample order, whichever kind is found first.
      {"counter going backward after a zero-length step",
       {5, 5, 3},
       {0, 0},
       0,
       {{ZeroLength, 0, 0, "tile 5 step 0: zero length (counter 5)"},
        {Backward, 1, 1, "tile 5 step 1: counter goes backward from 5 to 3"}}},
      // Above half the counter range is backward; exactly half is not.
      {"a step of exactly half the range", {100, 100 + (1U << 31)}, {0}, 1ULL << 31, {}},
      {"a step of one cycle more",
       {100, 101 + (1U << 31)},
       {0},
       0,
       {{Backward, 0, 0, "tile 5 step 0: counter goes backward from 100 to 2147483749"}}},
  };
  return cases;
}

// Lays out a report of one tile at 1 MHz and checks the starts, the end and
// the warnings, in order, in the timeline and in the trace.
void expect_one_tile_timeline(const ProfileReport& report, const std::vector<std::uint64_t>& expected_starts,
                              std::uint64_t end, const std::vector<ExpectedWarning>& expected_warnings) {
  const auto timeline = profile_timeline(report, TimeOrigin::Shared);
  ASSERT_EQ(timeline.tiles.size(), 1U);
  // A single tile's first counter is its smallest, so it is the shared origin.
  EXPECT_EQ(timeline.origin_counter, report.tiles[0].samples.front().start_cycle);
  EXPECT_EQ(timeline.tiles[0].starts, expected_starts);
  EXPECT_EQ(timeline.tiles[0].end, end);
  EXPECT_EQ(timeline.end, end);
  // ASSERT rather than EXPECT, so the indexed loop below never reads past either vector.
  ASSERT_EQ(timeline.warnings.size(), expected_warnings.size());
  for (std::size_t index = 0; index < expected_warnings.size(); ++index) {
    const auto& warning = timeline.warnings[index];
    EXPECT_EQ(warning.kind, expected_warnings[index].kind);
    EXPECT_EQ(warning.first_sample, expected_warnings[index].first_sample);
    EXPECT_EQ(warning.last_sample, expected_warnings[index].last_sample);
    // message takes the report because its text names the physical tile and the raw counters, not
    // the unwrapped times.
    EXPECT_EQ(warning.message(report), expected_warnings[index].message);
  }

  // At 1 MHz a cycle is a microsecond: the trace shows the same times.
  test_support::TextSink sink;
  ASSERT_TRUE(write_chrome_trace(report, timeline, sink).has_value());
  const auto trace = nlohmann::json::parse(sink.text);
  std::vector<std::uint64_t> starts;
  std::vector<std::string> instants;
  // Complete events ("X") carry each step's start in ts. Thread-scoped instants ("t") are the tile
  // warnings; global ones ("g") are notes and are skipped here.
  for (const auto& event : trace["traceEvents"]) {
    if (event["ph"] == "X") {
      // ts is a double in microseconds, rounded back to whole cycles at 1 MHz.
      starts.push_back(static_cast<std::uint64_t>(std::llround(event["ts"].get<double>())));
    } else if (event["ph"] == "i" && event["s"] != "g") {
      EXPECT_EQ(event["cat"], "warning");
      EXPECT_EQ(event["s"], "t");
      instants.push_back(event["name"]);
    }
  }
  // The step events must appear in sample order for this comparison to hold.
  EXPECT_EQ(starts, expected_starts);
  ASSERT_EQ(instants.size(), expected_warnings.size());
  for (std::size_t index = 0; index < instants.size(); ++index) {
    EXPECT_EQ(instants[index], expected_warnings[index].message);
  }
}

// Every case is one tile numbered 5 at 1 MHz, so the warning texts name tile 5 and the times equal
// cycles.
TEST(ProfileTimeline, UnwrapsCountersIntoMonotonicTimesWithWarnings) {
  for (const auto& test : counter_cases()) {
    SCOPED_TRACE(test.name);
    const ProfileReport report{.clock_hz = 1'000'000, .tiles = {tile_of_counters(5, test.counters)}};
    expect_one_tile_timeline(report, test.starts, test.end, test.warnings);
  }
}

// A report not derived by the library may leave gaps between its samples:
// each sample has counters of its own.
struct SampleCase {
  std::string name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> samples;  // start and end counters
  std::vector<std::uint64_t> starts;
  std::uint64_t end;
  std::vector<ExpectedWarning> warnings;
};

// Hand-made samples carry their own start and end, so a gap between samples counts and each new
// counter value starts a new zero-length run. In the second case, two samples at 5 form one run,
// the sample at 9 starts 4 cycles later, and 9 to 12 adds 3, for end 7. In the third case the
// backward gap 5 to 3 and the zero-length sample at 3 both warn on step 1.
TEST(ProfileTimeline, SamplesWithCountersOfTheirOwnGiveOneZeroLengthRunPerCounter) {
  using enum ProfileWarningKind;
  const std::vector<SampleCase> cases{
      {"zero-length steps at two counters",
       {{5, 5}, {7, 7}},
       {0, 2},
       2,
       {{ZeroLength, 0, 0, "tile 5 step 0: zero length (counter 5)"},
        {ZeroLength, 1, 1, "tile 5 step 1: zero length (counter 7)"}}},
      {"a run at one counter, then one step at another",
       {{5, 5}, {5, 5}, {9, 9}, {9, 12}},
       {0, 0, 4, 4},
       7,
       {{ZeroLength, 0, 1, "tile 5 steps 0..1: 2 steps of zero length (counter 5)"},
        {ZeroLength, 2, 2, "tile 5 step 2: zero length (counter 9)"}}},
      {"a backward gap between zero-length steps",
       {{5, 5}, {3, 3}},
       {0, 0},
       0,
       {{ZeroLength, 0, 0, "tile 5 step 0: zero length (counter 5)"},
        {Backward, 1, 1, "tile 5 step 1: counter goes backward from 5 to 3"},
        {ZeroLength, 1, 1, "tile 5 step 1: zero length (counter 3)"}}},
      {"a backward gap after a zero-length step",
       {{5, 5}, {3, 4}},
       {0, 0},
       1,
       {{ZeroLength, 0, 0, "tile 5 step 0: zero length (counter 5)"},
        {Backward, 1, 1, "tile 5 step 1: counter goes backward from 5 to 3"}}},
      {"a gap of exactly half the range runs forward",
       {{10, 20}, {20 + (1U << 31), 30 + (1U << 31)}},
       {0, 10 + (1ULL << 31)},
       20 + (1ULL << 31),
       {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    TileProfile tile{.physical_tile = 5, .samples = {}};
    for (const auto& [start, end] : test.samples) {
      // Steps are numbered 0, 1, 2, ..., the numbers the warning messages print.
      const auto local_index = static_cast<std::uint32_t>(tile.samples.size());
      tile.samples.push_back(CycleSample{
          .step = test_support::profile_step(local_index, ProfileStepKind::Compute, "op", "kernel"),
          .start_cycle = start,
          .end_cycle = end});
    }
    const ProfileReport report{.clock_hz = 1'000'000, .tiles = {tile}};
    expect_one_tile_timeline(report, test.starts, test.end, test.warnings);
  }
}

// The shared origin is the smallest first counter, 1000 from tile 3, so tile 1 starts at 1500 -
// 1000 = 500 and ends at 600, the overall end. Tile 2 has no samples: it gets no starts and end 0.
// Per tile, each tile starts at 0, origin_counter reports tile 1's 1500, and end is the longest
// run, 1400 - 1000 = 400.
TEST(ProfileTimeline, TilesShareTheSmallestFirstCounterOrStartAtTheirOwn) {
  const ProfileReport report{.clock_hz = 1,
                             .tiles = {tile_of_counters(1, {1500, 1600}), TileProfile{.physical_tile = 2, .samples = {}},
                                       tile_of_counters(3, {1000, 1050, 1400})}};
  const auto shared = profile_timeline(report, TimeOrigin::Shared);
  EXPECT_EQ(shared.origin_counter, 1000U);
  EXPECT_EQ(shared.tiles[0].starts, (std::vector<std::uint64_t>{500}));
  EXPECT_EQ(shared.tiles[1].starts, (std::vector<std::uint64_t>{}));
  EXPECT_EQ(shared.tiles[1].end, 0U);
  EXPECT_EQ(shared.tiles[2].starts, (std::vector<std::uint64_t>{0, 50}));
  EXPECT_EQ(shared.end, 600U);

  const auto per_tile = profile_timeline(report, TimeOrigin::PerTile);
  EXPECT_EQ(per_tile.origin_counter, 1500U);
  EXPECT_EQ(per_tile.tiles[0].starts, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(per_tile.tiles[2].starts, (std::vector<std::uint64_t>{0, 50}));
  EXPECT_EQ(per_tile.end, 400U);
}

// 4294967290 is 6 cycles before the wrap, and the other first counters fall just after it. Tile
// 3's 4294967295 starts at 5, tile 1's 5 starts at 5 + 6 = 11, and tile 1's end of 20 lands at 26.
TEST(ProfileTimeline, ASharedOriginBeforeACounterWrapComesFirst) {
  const ProfileReport report{.clock_hz = 1,
                             .tiles = {tile_of_counters(1, {5, 20}), tile_of_counters(2, {4294967290U, 3}),
                                       tile_of_counters(3, {4294967295U, 1})}};
  const auto timeline = profile_timeline(report, TimeOrigin::Shared);
  EXPECT_EQ(timeline.origin_counter, 4294967290U);
  EXPECT_EQ(timeline.tiles[0].starts, (std::vector<std::uint64_t>{11}));
  EXPECT_EQ(timeline.tiles[1].starts, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(timeline.tiles[2].starts, (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(timeline.end, 26U);
}

// The first sample spans 100..200. The next starts 50 cycles later at 250, so it starts at 150 and
// ends at 200. The third starts at counter 120, before the previous end of 300, so it is flagged
// backward and placed at 200. The message says step 0 because it prints the step's own local
// index, and each copied sample was the first of its tile.
TEST(ProfileTimeline, GapsBetweenSamplesOfAHandMadeReportAreKeptUnlessBackward) {
  auto tile = tile_of_counters(4, {100, 200});
  auto later = tile_of_counters(4, {250, 300});   // 50 cycles after the first sample
  auto earlier = tile_of_counters(4, {120, 130});  // before the previous end
  tile.samples.push_back(later.samples[0]);
  tile.samples.push_back(earlier.samples[0]);
  const ProfileReport report{.clock_hz = 1, .tiles = {tile}};
  const auto timeline = profile_timeline(report, TimeOrigin::Shared);
  EXPECT_EQ(timeline.tiles[0].starts, (std::vector<std::uint64_t>{0, 150, 200}));
  ASSERT_EQ(timeline.warnings.size(), 1U);
  EXPECT_EQ(timeline.warnings[0].message(report), "tile 4 step 0: counter goes backward from 300 to 120");
}

struct SuspectCase {
  std::string name;
  std::vector<TileProfile> tiles;
  // Elapsed cycles with suspect steps left out and counted, and the steps'
  // cycles left out.
  std::uint64_t elapsed;
  std::uint64_t elapsed_counted;
  std::uint64_t total_cycles;
  std::vector<std::string> notes;
};

// Suspect steps and tiles started apart, through the timeline, the summary
// and the trace: with suspects left out no figure moves by a wrapped length.
TEST(ProfileTimeline, SuspectStepsAndTilesStartedApartAreNamedAndLeftOut) {
  // Backward case: 1100 to 1044 is left out, so 100 + 156 = 256, and counting it adds its wrapping
  // length of 2^32 - 56. Four-suspects case: tile 4's two backward steps each wrap to 2^32 - 1,
  // plus 22; left out, tile 4 ends at 22 and tile 3 at 15, for a total of 37. Its note names three
  // of the four steps and ends with "...". Start-apart cases: elapsed spans both tiles from origin
  // 1000, while total adds only the runs, 100 + 50 or 100 + 60.
  const std::vector<SuspectCase> cases{
      {"a sound run", {tile_of_counters(0, {100, 200, 300})}, 200, 200, 200, {}},
      {"a real wrap is no suspect", {tile_of_counters(0, {NEAR_WRAP, 100})}, 396, 396, 396, {}},
      {"one counter 56 cycles backward",
       {tile_of_counters(3, {1000, 1100, 1044, 1200})},
       256,
       100 + (1ULL << 32) - 56 + 156,
       256,
       {"1 suspect step left out (counter went backward on tile 3 step 1); --include-suspect counts them"}},
      {"four suspect steps on two tiles",
       {tile_of_counters(3, {10, 5, 20, 15}), tile_of_counters(4, {10, 9, 8, 30})},
       22,
       (1ULL << 32) * 2 - 2 + 22,
       15 + 22,
       {"4 suspect steps left out (counter went backward on tile 3 step 0, tile 3 step 2, tile 4 step 0, ...); "
        "--include-suspect counts them"}},
      {"tiles started two billion cycles apart",
       {tile_of_counters(0, {1000, 1100}), tile_of_counters(9, {2'000'001'000U, 2'000'001'050U})},
       2'000'000'050,
       2'000'000'050,
       150,
       {"tile counters were not started together: tile 9 starts 2.0e9 cycles after tile 0; --time-origin "
        "per-tile lays each tile out from its own first counter"}},
      {"tiles apart by less than their runs",
       {tile_of_counters(0, {1000, 1100}), tile_of_counters(1, {1090, 1150})},
       150,
       150,
       160,
       {}},
      {"a tile that never ran is neither a late start nor the origin",
       {tile_of_counters(0, {5000, 5100}), tile_of_counters(1, {0, 0})},
       100,
       100,
       100,
       {"tile 1 left out of every figure: all its counters are 0"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const ProfileReport report{.clock_hz = 1'000'000'000, .tiles = test.tiles};
    const auto timeline = profile_timeline(report, TimeOrigin::Shared);
    const auto summary = summarize_profile(report, timeline);
    EXPECT_EQ(timeline.end, test.elapsed);
    EXPECT_EQ(summary.elapsed_cycles, test.elapsed);
    EXPECT_EQ(summary.total_cycles, test.total_cycles);
    EXPECT_EQ(summary.notes, test.notes);
    // With SuspectSteps::Include a backward step lasts its wrapping length, so the end grows to
    // elapsed_counted.
    EXPECT_EQ(profile_timeline(report, TimeOrigin::Shared, SuspectSteps::Include).end, test.elapsed_counted);

    // At 1 GHz a cycle is a nanosecond: no step of the trace ends after the
    // elapsed time, and the notes lead it.
    test_support::TextSink sink;
    ASSERT_TRUE(write_chrome_trace(report, timeline, sink).has_value());
    const auto trace = nlohmann::json::parse(sink.text);
    long long last_end = 0;
    std::vector<std::string> global;
    for (const auto& event : trace["traceEvents"]) {
      if (event["ph"] == "X") {
        // ts and dur are in microseconds, and times 1000 gives nanoseconds, one per cycle at 1
        // GHz.
        last_end = std::max(last_end, std::llround((event["ts"].get<double>() + event["dur"].get<double>()) * 1000));
      } else if (event["ph"] == "i" && event["s"] == "g") {
        global.push_back(event["name"]);
      }
    }
    // Only an upper bound here: the exact elapsed time is already checked against timeline.end
    // above.
    EXPECT_LE(last_end, static_cast<long long>(test.elapsed));
    EXPECT_EQ(global, test.notes);
  }
}

// Tile 0's step from 100 to 50, when counted, lasts 2^32 - 50 and is noted as counted rather than
// left out. On a per-tile timeline, tile 9's late start is still recorded as index 1, but the only
// note left is the suspect step's, which by default lasts 0.
TEST(ProfileTimeline, NotesSayWhenSuspectStepsAreCountedAndLeaveTheOriginToAPerTileTimeline) {
  const ProfileReport report{
      .clock_hz = 1,
      .tiles = {tile_of_counters(0, {100, 50, 60}), tile_of_counters(9, {2'000'000'000U, 2'000'000'001U})}};
  const auto counted = profile_timeline(report, TimeOrigin::Shared, SuspectSteps::Include);
  EXPECT_EQ(timeline_notes(report, counted),
            (std::vector<std::string>{"1 suspect step counted at its wrapping length (counter went backward on "
                                      "tile 0 step 0)"}));
  EXPECT_EQ(counted.tiles[0].cycles(0), (1ULL << 32) - 50);

  // Each tile on its own origin: the late start is known but needs no note.
  const auto per_tile = profile_timeline(report, TimeOrigin::PerTile);
  ASSERT_TRUE(per_tile.unsynchronised.has_value());
  EXPECT_EQ(per_tile.unsynchronised->last_tile_index, 1U);
  EXPECT_EQ(timeline_notes(report, per_tile).size(), 1U);
  EXPECT_EQ(per_tile.tiles[0].cycles(0), 0U);
}

}  // namespace
}  // namespace zor
