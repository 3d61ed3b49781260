/*
 * Tests the formatting helpers that profile output is built from, and the profile text itself.
 * grouped, duration and percent format single numbers, and TextTable pads columns to their widest
 * cell. profile_text takes a report, its timeline from profile_timeline, and the summary that
 * summarize_profile computes from that report and timeline. ProfileTextOptions choose the summary
 * grouping, how many rows to show, their order, and whose steps to list. The timeline must exist
 * before the summary, since summarize_profile takes it as input.
 */
#include "profile_text.hpp"
#include "text_table.hpp"

#include <zor/package/profile_summary.hpp>

#include <gtest/gtest.h>

#include <string>

namespace zorpkg {
namespace {

TEST(TextTable, NumbersReadAtAGlance) {
  struct Case {
    std::uint64_t cycles;
    std::uint64_t clock_hz;
    std::string grouped;
    std::string duration;
  };
  // duration picks a unit and keeps three significant figures: 1,250 cycles at 1 GHz is 1,250 ns,
  // which shows as 1.25 µs, and 37,500,000 shows as 37.5 ms. Zero shows as 0.00 ns and 999 as 999
  // ns. The largest count at 1 Hz stays in seconds, without grouping, and a zero clock rate gives
  // "-".
  const Case cases[] = {
      {0, 1'000'000'000, "0", "0.00 ns"},
      {999, 1'000'000'000, "999", "999 ns"},
      {1'250, 1'000'000'000, "1,250", "1.25 µs"},
      {37'500'000, 1'000'000'000, "37,500,000", "37.5 ms"},
      {2'100'000'000, 1'000'000'000, "2,100,000,000", "2.10 s"},
      {18'446'744'073'709'551'615U, 1, "18,446,744,073,709,551,615", "18446744073709551616 s"},
      {123, 0, "123", "-"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(grouped(test.cycles), test.grouped);
    EXPECT_EQ(duration(test.cycles, test.clock_hz), test.duration) << test.cycles << " at " << test.clock_hz;
  }
  // percent takes a fraction, not a percentage: 0.4567 gives 45.7 %.
  EXPECT_EQ(percent(0.4567), "45.7 %");
}

TEST(TextTable, AlignsColumnsByCharactersNotBytes) {
  // µ takes two bytes in UTF-8, so counting bytes would put "1.25 µs" a column off. Widths are
  // counted in characters: "longer" is 6 wide and each time is 7, with two spaces between columns.
  // That puts seven spaces between "name" and the right-aligned "time".
  const TextTable table{.columns = {{"name", Align::Left}, {"time", Align::Right}},
                        .rows = {{"a", "1.25 µs"}, {"longer", "37.5 ms"}}};
  std::string out;
  table.render_to(out);
  EXPECT_EQ(out,
            "name       time\n"
            "a       1.25 µs\n"
            "longer  37.5 ms\n");
}

// A step of kernel "k" in phase 0 between two counters.
zor::CycleSample sample(std::uint32_t index, zor::ProfileStepKind kind, std::string operation, std::uint32_t start,
                        std::uint32_t end) {
  // Every sample has phase and epoch 0, kernel "k", and no metadata or exchange figures, so only
  // the two counters drive the cycle counts.
  return zor::CycleSample{.step = zor::ProfileStep{.local_index = index,
                                                   .phase = 0,
                                                   .epoch = 0,
                                                   .operation = std::move(operation),
                                                   .kind = kind,
                                                   .kernel = "k",
                                                   .metadata = {},
                                                   .exchange_activities = {},
                                                   .exchange_event_cycles = 0},
                          .start_cycle = start,
                          .end_cycle = end};
}

// The issue a new user met: a counter that wraps in the first step, and a
// second tile whose counter goes backward.
zor::ProfileReport wrapping_report() {
  using enum zor::ProfileStepKind;
  // Tile 0's first step crosses the 32-bit wrap: (4,294,967,296 − 4,294,967,000) + 100 = 396
  // cycles. Tile 1's first step goes from 100 down to 50, which makes it the suspect step.
  return zor::ProfileReport{
      .clock_hz = 1'000'000'000,
      .tiles = {zor::TileProfile{.physical_tile = 0,
                                 .samples = {sample(0, Compute, "load_x", 4294967000U, 100),
                                             sample(1, Compute, "matmul", 100, 500),
                                             sample(2, Exchange, "send", 500, 2000)}},
                zor::TileProfile{.physical_tile = 1,
                                 .samples = {sample(0, Idle, "", 100, 50), sample(1, Compute, "matmul", 50, 250)}}}};
}

TEST(ProfileText, SummaryThenTheDetailAskedFor) {
  const auto report = wrapping_report();
  // With the per-tile origin, each tile's times start from its own first step, so tile 0's steps
  // start at 0, 396 and 796.
  const auto timeline = zor::profile_timeline(report, zor::TimeOrigin::PerTile);
  // Elapsed is tile 0's 396 + 400 + 1,500 = 2,296. The sum adds tile 1's one counted step of 200
  // to give 2,496. matmul's 600 is 400 + 200, with mean 300, max 400 and share 600 / 2,496 = 24.0
  // %.
  const auto summary = zor::summarize_profile(report, timeline);
  // The operation table is grouped by operation and cut to the top 2 by step count, so load_x,
  // with 396 cycles, is not listed. Only tile 0's steps are listed in detail.
  const auto text = profile_text(report, timeline, summary,
                                 ProfileTextOptions{.groups = SummaryGroups::Operation,
                                                    .top = 2,
                                                    .order = zor::SummaryOrder::Steps,
                                                    .tiles = false,
                                                    .step_tiles = {0}});
  // The step whose counter went backward is named at the top and left out
  // of every figure, so none of them is its wrapping difference, and of the
  // steps counted, as the tables count it.
  EXPECT_EQ(text,
            "Profile: 2 tiles (2 profiled), 4 steps (1 suspect step left out), clock 1,000,000,000 Hz, per-tile "
            "time origin\n"
            "note: 1 suspect step left out (counter went backward on tile 1 step 0); --include-suspect counts them\n"
            "                                                 cycles     time\n"
            "elapsed                                           2,296  2.30 µs\n"
            "all steps, summed over tiles                      2,496  2.50 µs\n"
            "busy (not Idle), summed over tiles                2,496  2.50 µs\n"
            "work (Compute, Exchange), summed over tiles       2,496  2.50 µs\n"
            "wait (Synchronization, Idle), summed over tiles       0  0.00 ns\n"
            "\n"
            "By operation (2 of 3, by steps)\n"
            "operation  steps  cycles   share   mean    max     time\n"
            "matmul         2     600  24.0 %    300    400   600 ns\n"
            "send           1   1,500  60.1 %  1,500  1,500  1.50 µs\n"
            "\n"
            "Warnings (1)\n"
            "warning: tile 1 step 0: counter goes backward from 100 to 50\n"
            "\n"
            "Tile 0: 3 steps\n"
            "step  kind      operation  kernel  start  cycles     time         counters\n"
            "   0  Compute   load_x     k           0     396   396 ns  4294967000..100\n"
            "   1  Compute   matmul     k         396     400   400 ns         100..500\n"
            "   2  Exchange  send       k         796   1,500  1.50 µs        500..2000\n");
}

// The wait the slowest tile imposes is inferred from the others' lesser
// work; the wait their steps measured stands beside it.
TEST(ProfileText, APhasesInferredWaitStandsBesideTheMeasuredOne) {
  using enum zor::ProfileStepKind;
  // Tile 0 works 300 cycles; tile 1 works 100 and waits only 50 at its
  // barrier.
  const zor::ProfileReport report{
      .clock_hz = 0,
      .tiles = {zor::TileProfile{.physical_tile = 0, .samples = {sample(0, Compute, "op", 0, 300)}},
                zor::TileProfile{.physical_tile = 1,
                                 .samples = {sample(0, Compute, "op", 0, 100),
                                             sample(1, Synchronization, "sync", 100, 150)}}}};
  const auto timeline = zor::profile_timeline(report, zor::TimeOrigin::Shared);
  // Phase grouping gives the per-phase table, and a top of 10 is more than the single phase needs.
  const auto text = profile_text(report, timeline, zor::summarize_profile(report, timeline),
                                 ProfileTextOptions{.summary = true,
                                                    .groups = SummaryGroups::Phase,
                                                    .top = 10,
                                                    .order = zor::SummaryOrder::Cycles,
                                                    .tiles = false,
                                                    .step_tiles = {}});
  // Tile 0's 300 work cycles make it the slowest tile. Tile 1 worked 100, so its inferred wait is
  // 300 − 100 = 200, while its Synchronization step measured 150 − 100 = 50. Work sums to 300 +
  // 100 = 400 over 3 steps.
  EXPECT_NE(text.find("\nphase 0: tile 0 took 300 cycles; the other 1 tile waited 200 cycles for it (inferred from "
                      "their work; measured wait in the phase: 50 cycles)\n"
                      "epoch  phase  tiles  steps  work  wait  slowest tile  its work  others wait (inferred)\n"
                      "    0      0      2      3   400    50             0       300                     200\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace zorpkg
