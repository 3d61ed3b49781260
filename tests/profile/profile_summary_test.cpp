/*
 * Tests summarize_profile, which turns a report and its timeline into totals, groups by kind,
 * operation and kernel, per-tile and per-phase loads, and balance figures. It also tests the sort
 * functions and write_summary_json. Timelines come from profile_timeline on a shared or per-tile
 * origin. summarize_profile lays a timeline of another report out anew, while the JSON writer
 * refuses it. Further tests check which figures count suspect steps (a counter going backward) and
 * tiles whose counters are all 0.
 */
#include <zor/package/profile_compare.hpp>
#include <zor/package/profile_summary.hpp>

#include "support/profile_reports.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zor {
namespace {

using enum ProfileStepKind;
using test_support::profile_step;

// Gives the counters directly, so each sample's length is end - start as written in the test.
CycleSample sample(std::uint32_t index, ProfileStepKind kind, std::string operation, std::string kernel,
                   std::uint32_t start, std::uint32_t end) {
  return CycleSample{.step = profile_step(index, kind, std::move(operation), std::move(kernel)),
                     .start_cycle = start,
                     .end_cycle = end};
}

// Tile 1: matmul 100, gather 50, an idle wait 30 from counter 1000. Tile 2:
// matmul 200 and a 20-cycle barrier from counter 1010. Tile 3 ran nothing.
ProfileReport small_report() {
  return ProfileReport{
      .clock_hz = 1'000'000,
      .tiles = {TileProfile{.physical_tile = 1,
                            .samples = {sample(0, Compute, "matmul", "mm", 1000, 1100),
                                        sample(1, Exchange, "gather", "xchg", 1100, 1150),
                                        sample(2, Idle, "wait", "", 1150, 1180)}},
                TileProfile{.physical_tile = 2,
                            .samples = {sample(0, Compute, "matmul", "mm", 1010, 1210),
                                        sample(1, Synchronization, "sync", "barrier", 1210, 1230)}},
                TileProfile{.physical_tile = 3, .samples = {}}}};
}

// Keeps only names, so ordering checks ignore the figures.
std::vector<std::string> names(const std::vector<StepGroup>& groups) {
  std::vector<std::string> result;
  for (const auto& group : groups) {
    result.push_back(group.name);
  }
  return result;
}

TEST(ProfileSummary, FiguresOfASmallReport) {
  const auto report = small_report();
  const auto summary = summarize_profile(report, profile_timeline(report, TimeOrigin::Shared));
  EXPECT_EQ(summary.tiles, 3U);
  EXPECT_EQ(summary.tiles_profiled, 2U);
  EXPECT_EQ(summary.steps, 5U);
  // 100 + 50 + 30 + 200 + 20 = 400 cycles.
  EXPECT_EQ(summary.total_cycles, 400U);
  // Busy leaves out the 30 idle cycles but keeps the 20-cycle barrier: 400 - 30 = 370.
  EXPECT_EQ(summary.busy_cycles, 370U);
  EXPECT_EQ(summary.elapsed_cycles, 230U);  // tile 2 starts 10 cycles after tile 1 and ends 220 later

  // Each group lists name, steps, cycles and the longest step. Compute is matmul 100 + 200 = 300,
  // longest 200, so its mean is 300 / 2 = 150.
  EXPECT_EQ(summary.by_kind, (std::vector<StepGroup>{{"Compute", 2, 300, 200},
                                                     {"Exchange", 1, 50, 50},
                                                     {"Idle", 1, 30, 30},
                                                     {"Synchronization", 1, 20, 20}}));
  EXPECT_DOUBLE_EQ(summary.by_kind[0].mean_cycles(), 150.0);
  // Operations and kernels fall in descending cycle order (300, 50, 30, 20). The idle step's empty
  // kernel still forms a group, named "".
  EXPECT_EQ(names(summary.by_operation), (std::vector<std::string>{"matmul", "gather", "wait", "sync"}));
  EXPECT_EQ(names(summary.by_kernel), (std::vector<std::string>{"mm", "xchg", "", "barrier"}));

  ASSERT_EQ(summary.by_tile.size(), 3U);
  // Work is compute plus exchange (300 + 50). Wait is idle plus synchronization (30 + 20).
  EXPECT_EQ(summary.work_cycles, 350U);
  EXPECT_EQ(summary.wait_cycles, 50U);
  EXPECT_EQ(summary.by_tile[0], (TileLoad{.physical_tile = 1, .steps = 3, .cycles = 180, .busy_cycles = 150,
                                          .work_cycles = 150, .wait_cycles = 30, .max_cycles = 100, .start = 0,
                                          .end = 180, .warnings = 0}));
  // Tile 2's busy time counts its barrier: 200 + 20 = 220.
  EXPECT_EQ(summary.by_tile[1].busy_cycles, 220U);
  EXPECT_EQ(summary.by_tile[1].start, 10U);
  // Tile 3 ran nothing, yet it keeps an entry with zero steps.
  EXPECT_EQ(summary.by_tile[2].steps, 0U);

  // Over the two profiled tiles, 150 and 200 work cycles: tile 2's barrier
  // is waiting, not load.
  EXPECT_EQ(summary.balance.min_work, 150U);
  // With two values the median is the lower one, 150, not their mean.
  EXPECT_EQ(summary.balance.median_work, 150U);
  EXPECT_EQ(summary.balance.max_work, 200U);
  EXPECT_DOUBLE_EQ(summary.balance.mean_work, 175.0);
  // Imbalance is max / mean work: 200 / 175.
  EXPECT_DOUBLE_EQ(summary.balance.imbalance, 200.0 / 175.0);
}

TEST(ProfileSummary, EachPhaseNamesItsSlowestTileAndTheWaitItImposes) {
  // All samples share index 0 and the names "op" and "k"; only phase, kind and counters tell them
  // apart.
  const auto step = [](std::uint32_t phase, ProfileStepKind kind, std::uint32_t start, std::uint32_t end) {
    auto made = sample(0, kind, "op", "k", start, end);
    made.step.phase = phase;
    return made;
  };
  // Phase 0: tile 1 works 100 (and waits 50), tile 2 works 150. Phase 1:
  // tile 1 works 300, tile 2 works 60 + 40 and waits 200; tile 3 only
  // waits 250. Epoch 1 phase 0 is tile 3's alone.
  auto epoch_one = step(0, Compute, 500, 510);
  // The epoch is set after building, since the helper always makes epoch 0.
  epoch_one.step.epoch = 1;
  const ProfileReport report{
      .clock_hz = 1,
      .tiles = {TileProfile{.physical_tile = 1,
                            .samples = {step(0, Compute, 0, 100), step(0, Synchronization, 100, 150),
                                        step(1, Compute, 150, 450)}},
                TileProfile{.physical_tile = 2,
                            .samples = {step(0, Compute, 0, 150), step(1, Exchange, 150, 210),
                                        step(1, Compute, 210, 250), step(1, Synchronization, 250, 450)}},
                TileProfile{.physical_tile = 3, .samples = {step(1, Idle, 250, 500), epoch_one}}}};
  const auto summary = summarize_profile(report, profile_timeline(report, TimeOrigin::Shared));
  // Phase 1 spans 300 + 60 + 40 + 200 + 250 = 850 cycles. The slowest tile works 300, which
  // imposes 300 - 100 on tile 2 and 300 - 0 on tile 3. slowest_tile_index is the tile's position
  // in the report, and phases are listed by epoch and then phase.
  EXPECT_EQ(summary.by_phase,
            (std::vector<PhaseLoad>{{.epoch = 0, .phase = 0, .steps = 3, .cycles = 300, .work_cycles = 250,
                                     .wait_cycles = 50, .tiles = 2, .slowest_tile_index = 1, .slowest_tile = 2,
                                     .slowest_work = 150, .imposed_wait = 50},
                                    {.epoch = 0, .phase = 1, .steps = 5, .cycles = 850, .work_cycles = 400,
                                     .wait_cycles = 450, .tiles = 3, .slowest_tile_index = 0, .slowest_tile = 1,
                                     .slowest_work = 300, .imposed_wait = 200 + 300},
                                    {.epoch = 1, .phase = 0, .steps = 1, .cycles = 10, .work_cycles = 10,
                                     .wait_cycles = 0, .tiles = 1, .slowest_tile_index = 2, .slowest_tile = 3,
                                     .slowest_work = 10, .imposed_wait = 0}}));
  auto ranked = summary.by_phase;
  // By cycles, phase 1 (850) comes first and epoch 1's 10-cycle phase comes last.
  sort_phase_loads(ranked, SummaryOrder::Cycles);
  EXPECT_EQ(ranked.front().phase, 1U);
  EXPECT_EQ(ranked.back().epoch, 1U);
}

TEST(ProfileSummary, GroupsAndTilesRankByEachOrder) {
  const auto report = small_report();
  const auto summary = summarize_profile(report, profile_timeline(report, TimeOrigin::Shared));
  struct Case {
    SummaryOrder order;
    std::vector<std::string> kinds;
    std::vector<std::uint32_t> tiles;
  };
  // Kinds come out in the same order under every order here. Tiles rank 2, 1, 3 by cycles (220,
  // 180, 0), mean (110, 60) and max (200, 100), but 1, 2, 3 by steps (3, 2).
  const std::vector<Case> cases{
      {SummaryOrder::Cycles, {"Compute", "Exchange", "Idle", "Synchronization"}, {2, 1, 3}},
      {SummaryOrder::Steps, {"Compute", "Exchange", "Idle", "Synchronization"}, {1, 2, 3}},
      {SummaryOrder::Mean, {"Compute", "Exchange", "Idle", "Synchronization"}, {2, 1, 3}},
      {SummaryOrder::Max, {"Compute", "Exchange", "Idle", "Synchronization"}, {2, 1, 3}},
      {SummaryOrder::Name, {"Compute", "Exchange", "Idle", "Synchronization"}, {1, 2, 3}},
  };
  for (const auto& test : cases) {
    auto kinds = summary.by_kind;
    sort_step_groups(kinds, test.order);
    EXPECT_EQ(names(kinds), test.kinds);
    auto tiles = summary.by_tile;
    sort_tile_loads(tiles, test.order);
    std::vector<std::uint32_t> order;
    for (const auto& tile : tiles) {
      order.push_back(tile.physical_tile);
    }
    EXPECT_EQ(order, test.tiles);
  }
  auto operations = summary.by_operation;
  // The fields are steps 4, cycles 60 and longest 15. Ranked by steps, this group leads although
  // it has the fewest cycles but one.
  operations.push_back({"rare", 4, 60, 15});  // more steps than any, few cycles
  sort_step_groups(operations, SummaryOrder::Steps);
  EXPECT_EQ(names(operations), (std::vector<std::string>{"rare", "matmul", "gather", "wait", "sync"}));
  sort_step_groups(operations, SummaryOrder::Name);
  EXPECT_EQ(names(operations), (std::vector<std::string>{"gather", "matmul", "rare", "sync", "wait"}));
  EXPECT_EQ(summary_order_from_name("mean"), SummaryOrder::Mean);
  // A name that is not an order yields nullopt rather than a default order.
  EXPECT_EQ(summary_order_from_name("fastest"), std::nullopt);
}

TEST(ProfileSummary, JsonHoldsTheFiguresWarningsAndRequestedDetail) {
  auto report = small_report();
  // Gather becomes zero-length and the wait now starts at 1100, so the wait runs 80 cycles and the
  // total stays at 400.
  report.tiles[0].samples[1].end_cycle = 1100;  // gather ends where it starts
  report.tiles[0].samples[2].start_cycle = 1100;
  const auto timeline = profile_timeline(report, TimeOrigin::PerTile);
  const auto summary = summarize_profile(report, timeline);
  test_support::TextSink sink;
  // sample_tiles indexes report.tiles by position: {1} picks the second tile (physical tile 2),
  // whose second sample is the barrier.
  const SummaryJsonOptions options{.top = 2, .order = SummaryOrder::Cycles, .tiles = true, .sample_tiles = {1}};
  ASSERT_TRUE(write_summary_json(report, timeline, summary, options, sink).has_value());
  const auto json = nlohmann::json::parse(sink.text);

  EXPECT_EQ(json["time_origin"], "per-tile");
  EXPECT_EQ(json["total_cycles"], 400);  // the wait took over gather's 50 cycles
  EXPECT_DOUBLE_EQ(json["total_seconds"].get<double>(), 400e-6);
  // On a per-tile origin every tile starts at 0, so elapsed time is the longest tile, tile 2
  // ending at 1230 - 1010 = 220.
  EXPECT_EQ(json["elapsed_cycles"], 220);
  // top = 2 keeps two operations, and share is a group's cycles over the total: 300 / 400.
  ASSERT_EQ(json["by_operation"].size(), 2U);
  EXPECT_EQ(json["by_operation"][0]["name"], "matmul");
  EXPECT_DOUBLE_EQ(json["by_operation"][0]["share"].get<double>(), 300.0 / 400.0);
  EXPECT_EQ(json["load_balance"]["slowest_tiles"][0]["physical_tile"], 2);
  ASSERT_EQ(json["warnings"].size(), 1U);
  EXPECT_EQ(json["warnings"][0]["kind"], "zero_length");
  EXPECT_EQ(json["warnings"][0]["message"], "tile 1 step 1: zero length (counter 1100)");
  EXPECT_EQ(json["tile_loads"].size(), 3U);
  const auto& samples = json["tile_samples"][0]["samples"];
  ASSERT_EQ(samples.size(), 2U);
  EXPECT_EQ(samples[1]["step"]["kernel"], "barrier");
  EXPECT_EQ(samples[1]["start_cycle"], 1210);
  // timeline_start is measured from tile 2's first counter: 1210 - 1010 = 200.
  EXPECT_EQ(samples[1]["timeline_start"], 200);

  // Views of another report are refused, or laid out anew by the summary.
  const auto other = profile_timeline(ProfileReport{.clock_hz = 1, .tiles = {}}, TimeOrigin::PerTile);
  EXPECT_EQ(summarize_profile(report, other), summary);
  // Position 3 does not exist among three tiles, so this request is refused with the same message
  // as a foreign timeline.
  const SummaryJsonOptions missing_tile{.top = 0, .order = SummaryOrder::Cycles, .tiles = false, .sample_tiles = {3}};
  // Both writes reuse the sink, so only the results are checked, not the text.
  for (const auto& written : {write_summary_json(report, other, summary, options, sink),
                              write_summary_json(report, timeline, summary, missing_tile, sink)}) {
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().description(), "profile timeline or summary was not made from this report");
  }
}

TEST(ProfileSummary, TiedGroupsRankByTheNumbersInTheirNames) {
  // With twelve names in ascending order, plain string order would put op10 and op11 before op2.
  // The expected list shows that ties rank by the numbers in the names.
  const auto report = test_support::numbered_tiles(12);
  const auto summary = summarize_profile(report, profile_timeline(report, TimeOrigin::Shared));
  std::vector<std::string> expected;
  for (int number = 0; number < 12; ++number) {
    expected.push_back("op" + std::to_string(number));
  }
  EXPECT_EQ(names(summary.by_operation), expected);
  auto by_name = summary.by_operation;
  sort_step_groups(by_name, SummaryOrder::Name);
  EXPECT_EQ(names(by_name), expected);
}

// The run's step count is the tiles' (what every table counts); suspect
// steps left out stand beside it, so that the two add up to every sample.
TEST(ProfileSummary, StepsAreThoseTheTilesCountWithSuspectStepsBesideThem) {
  // Tile 0: three sound steps; tile 1: a counter that goes backward, then a
  // sound step.
  const ProfileReport report{.clock_hz = 1,
                             .tiles = {test_support::tile_of_counters(0, {100, 200, 300, 400}),
                                       test_support::tile_of_counters(1, {100, 50, 250})}};
  struct Case {
    SuspectSteps suspect;
    std::uint64_t steps;
    std::uint64_t tile_1_steps;
  };
  for (const auto& [suspect, steps, tile_1_steps] :
       {Case{SuspectSteps::LeaveOut, 4, 1}, Case{SuspectSteps::Include, 5, 2}}) {
    SCOPED_TRACE(steps);
    const auto timeline = profile_timeline(report, TimeOrigin::Shared, suspect);
    const auto summary = summarize_profile(report, timeline);
    EXPECT_EQ(summary.steps, steps);
    EXPECT_EQ(summary.by_tile[0].steps + summary.by_tile[1].steps, steps);
    EXPECT_EQ(summary.by_tile[1].steps, tile_1_steps);
    EXPECT_EQ(summary.suspect_steps, 1U);

    test_support::TextSink sink;
    // top 0 with tiles set asks for every group and the per-tile table.
    ASSERT_TRUE(write_summary_json(report, timeline, summary, SummaryJsonOptions{.top = 0, .order = SummaryOrder::Cycles, .tiles = true, .sample_tiles = {}}, sink));
    const auto json = nlohmann::json::parse(sink.text);
    EXPECT_EQ(json["steps"], steps);
    EXPECT_EQ(json["suspect_steps"], 1);
    EXPECT_EQ(json["suspect_counted"], suspect == SuspectSteps::Include);
    std::uint64_t kind_steps = 0;
    for (const auto& kind : json["by_kind"]) {
      kind_steps += kind["steps"].get<std::uint64_t>();
    }
    // The per-kind step counts must add up to the run's step count, suspect steps counted or not.
    EXPECT_EQ(kind_steps, steps);
  }
}

// A tile whose counters are all 0 never ran: laid out at the origin, it
// moves neither the origin nor the elapsed time, and counts for no figure,
// however far from 0 the other tiles' counters lie.
TEST(ProfileSummary, ATileThatNeverRanMovesNoFigure) {
  // Both values fit in 32 bits with room for the added 350, and the second lies above 2^31.
  for (const std::uint32_t first : {1'000'000U, 3'000'000'000U}) {
    SCOPED_TRACE(first);
    const ProfileReport report{.clock_hz = 1,
                               .tiles = {test_support::tile_of_counters(0, {first, first + 100, first + 350}),
                                         test_support::tile_of_counters(1, {0, 0, 0}),
                                         test_support::tile_of_counters(2, {first, first + 200, first + 300})}};
    const auto timeline = profile_timeline(report, TimeOrigin::Shared);
    // The origin is the lowest counter of the tiles that ran, not tile 1's zeros.
    EXPECT_EQ(timeline.origin_counter, first);
    EXPECT_EQ(timeline.tiles[1].end, 0U);
    const auto summary = summarize_profile(report, timeline);
    // Tile 0 spans 350 and tile 2 spans 300, so elapsed time is 350.
    EXPECT_EQ(summary.elapsed_cycles, 350U);
    EXPECT_EQ(summary.steps, 4U);
    EXPECT_EQ(summary.by_kind.front().steps, 4U);
    EXPECT_EQ(summary.by_tile[1].steps, 0U);
    // Tile 2 works 200 + 100 = 300, the lower of the two tiles that ran. Tile 1's zero does not
    // count.
    EXPECT_EQ(summary.balance.min_work, 300U);
    ASSERT_EQ(summary.by_phase.size(), 1U);
    EXPECT_EQ(summary.by_phase[0].tiles, 2U);
    // Only tiles 0 and 2 count in the phase, and the wait imposed on tile 2 is 350 - 300 = 50.
    EXPECT_EQ(summary.by_phase[0].imposed_wait, 50U);
    EXPECT_EQ(summary.notes, (std::vector<std::string>{"tile 1 left out of every figure: all its counters are 0"}));

    // Beside a run without it, the elapsed time has not changed.
    auto without = report;
    without.tiles.erase(without.tiles.begin() + 1);
    // The run with the all-zero tile is the new run and the one without it is the base, so a zero
    // delta shows the tile changes no elapsed figure.
    EXPECT_EQ(compare_profiles(without, report).run.front().delta(), 0);
  }
}

}  // namespace
}  // namespace zor
