/*
 * Checks compare_profiles, which lines up two profile reports. For the run as a whole and for
 * groups such as kind, kernel, operation, tile and phase, each row gives its cycles in both runs,
 * whether it appears in each, and its change. regressions picks rows slower than a percent
 * threshold, group_rows orders one group by a chosen key, and write_comparison_json renders the
 * comparison with options for group, row count and threshold. Steps are matched by tile and local
 * index; counts of appeared and vanished steps are held against plain set differences over random
 * reports.
 */
#include <zor/package/profile_compare.hpp>

#include "support/profile_reports.hpp"
#include "support/two_runs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace zor {
namespace {

// percent is the expected delta_percent, nothing when the base has no cycles.
struct ExpectedRow {
  CompareGroup group;
  std::string name;
  std::uint64_t base_cycles;
  std::uint64_t new_cycles;
  std::optional<double> percent;
};

// Searches the run rows first, then the group rows, and returns null if neither holds the group
// and name.
const CompareRow* find_row(const ProfileComparison& comparison, CompareGroup group, const std::string& name) {
  for (const auto* rows : {&comparison.run, &comparison.rows}) {
    for (const auto& row : *rows) {
      if (row.group == group && row.name == name) {
        return &row;
      }
    }
  }
  return nullptr;
}

// The changes of the two small runs are tens of cycles: none is noise here.
constexpr std::uint64_t EVERY_CYCLE = 0;

TEST(ProfileCompare, TwoRunsOfOneProgramShowWhatGotSlower) {
  const auto [base, next] = test_support::two_runs();
  const auto comparison = compare_profiles(base, next, SuspectSteps::LeaveOut, EVERY_CYCLE);
  using enum CompareGroup;
  // Percent is the change over base cycles. Work goes from 300 to 380, 80 / 3 or about 26.7 %, and
  // tile 0 goes from 150 to 170, 20 / 1.5 or about 13.3 %. Rows whose base is zero, the sc kernel
  // and the scale operation, have no percent.
  const std::vector<ExpectedRow> expected{
      {Run, "elapsed", 200, 230, 15.0},  // the later start counter is no difference
      {Run, "work", 300, 380, 80.0 / 3},
      {Run, "wait", 100, 70, -30.0},
      {Kind, "Compute", 200, 280, 40.0},
      {Kind, "Exchange", 100, 100, 0.0},
      {Kernel, "mm", 200, 260, 30.0},
      {Kernel, "barrier", 100, 70, -30.0},
      {Kernel, "sc", 0, 20, std::nullopt},
      {Operation, "scale", 0, 20, std::nullopt},
      {Tile, "0", 150, 170, 20.0 / 1.5},
      {Tile, "1", 150, 210, 40.0},
      {Phase, "phase 0", 150, 210, 40.0},
  };
  for (const auto& row : expected) {
    SCOPED_TRACE(std::string(compare_group_name(row.group)) + " " + row.name);
    const auto* found = find_row(comparison, row.group, row.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->base_cycles, row.base_cycles);
    EXPECT_EQ(found->new_cycles, row.new_cycles);
    // Whether a percent exists is compared before its value, so a missing percent is never
    // dereferenced.
    ASSERT_EQ(found->delta_percent().has_value(), row.percent.has_value());
    if (row.percent) {
      EXPECT_NEAR(*found->delta_percent(), *row.percent, 1e-9);
    }
  }
  const auto* added = find_row(comparison, Operation, "scale");
  EXPECT_FALSE(added->in_base);
  EXPECT_TRUE(added->in_new);
  EXPECT_EQ(comparison.steps_appeared, 1U);
  EXPECT_EQ(comparison.steps_vanished, 0U);
  // Within a group the largest change leads.
  EXPECT_EQ(comparison.rows.front().name, "Compute");

  std::vector<std::string> slower;
  // At 35 %, the three rows at 40 % qualify. The mm kernel at 30 %, work at 26.7 % and the added
  // rows without a percent do not.
  for (const auto& row : regressions(comparison, 35)) {
    slower.push_back(std::string(compare_group_name(row.group)) + " " + row.name);
  }
  EXPECT_EQ(slower, (std::vector<std::string>{"kind Compute", "tile 1", "phase phase 0"}));
  EXPECT_TRUE(regressions(comparison, 45).empty());
  // The run's own figures lead: work got 26.7 % slower, elapsed 15 %.
  const auto run_first = regressions(comparison, 10);
  ASSERT_GE(run_first.size(), 2U);
  EXPECT_EQ(run_first[0].name, "work");
  EXPECT_EQ(run_first[1].name, "elapsed");
}

TEST(ProfileCompare, ARunComparedWithItselfOrWithAnotherProgram) {
  const auto [base, next] = test_support::two_runs();
  const auto same = compare_profiles(base, base);
  // Against itself, every run and group row has zero delta.
  for (const auto* rows : {&same.run, &same.rows}) {
    for (const auto& row : *rows) {
      EXPECT_EQ(row.delta(), 0) << row.name;
    }
  }
  // A report on tile 7 alone shares no tile with the base, so all six base steps vanish and tile
  // 0's row falls by 100 %.
  const ProfileReport other{.clock_hz = 1, .tiles = {test_support::tile_of_counters(7, {0, 10})}};
  const auto apart = compare_profiles(base, other);
  const auto* removed = find_row(apart, CompareGroup::Tile, "0");
  ASSERT_NE(removed, nullptr);
  EXPECT_FALSE(removed->in_new);
  EXPECT_EQ(removed->delta_percent(), -100.0);
  EXPECT_EQ(apart.steps_vanished, 6U);
  EXPECT_EQ(apart.steps_appeared, 1U);
}

// A step is known by its tile and its index in the plan, each once however
// often a report repeats it: held against plain sets over reports with
// repeated tile numbers and indices, empty ones among them.
TEST(ProfileCompare, StepsThatAppearOrVanishAreCountedOncePerTileAndIndex) {
  // A fixed seed makes all 300 rounds the same from run to run.
  std::mt19937 engine(7);
  const auto random = [&] { return static_cast<std::uint32_t>(engine()); };
  const auto report = [&] {
    ProfileReport made{.clock_hz = 1, .tiles = {}};
    // Up to three tiles are numbered 0 to 2, so numbers repeat. Each has up to four zero counters
    // and local indices 0 to 3, so repeated keys and empty reports both occur.
    const auto tiles = random() % 4;
    for (std::uint32_t tile = 0; tile < tiles; ++tile) {
      auto profile = test_support::tile_of_counters(random() % 3, std::vector<std::uint32_t>(random() % 5, 0));
      for (auto& sample : profile.samples) {
        sample.step.local_index = random() % 4;
      }
      made.tiles.push_back(std::move(profile));
    }
    return made;
  };
  const auto keys = [](const ProfileReport& made) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> found;
    for (const auto& tile : made.tiles) {
      for (const auto& sample : tile.samples) {
        found.emplace(tile.physical_tile, sample.step.local_index);
      }
    }
    return found;
  };
  for (int round = 0; round < 300; ++round) {
    const auto base = report();
    const auto next = report();
    const auto base_keys = keys(base);
    const auto new_keys = keys(next);
    // Counts the keys of one set that the other lacks.
    const auto only_in = [](const auto& one, const auto& other) {
      return static_cast<std::uint64_t>(
          std::ranges::count_if(one, [&](const auto& key) { return !other.contains(key); }));
    };
    const auto comparison = compare_profiles(base, next);
    ASSERT_EQ(comparison.steps_appeared, only_in(new_keys, base_keys)) << "round " << round;
    ASSERT_EQ(comparison.steps_vanished, only_in(base_keys, new_keys)) << "round " << round;
  }
}

// Ties rank by name as people read it, in every group and every order:
// tiles, operations and phases by their numbers.
TEST(ProfileCompare, TiedRowsRankByTheNumbersInTheirNames) {
  // Comparing a report with itself ties every row at zero change, so the order seen comes from the
  // tie-break alone.
  const auto report = test_support::numbered_tiles(12);
  const auto comparison = compare_profiles(report, report);
  const auto numbered = [](std::string_view prefix) {
    std::vector<std::string> names;
    for (int number = 0; number < 12; ++number) {
      names.push_back(std::string(prefix) + std::to_string(number));
    }
    return names;
  };
  for (const auto order : {CompareOrder::Delta, CompareOrder::Percent, CompareOrder::Cycles, CompareOrder::Name}) {
    for (const auto& [group, prefix] : {std::pair{CompareGroup::Tile, ""}, std::pair{CompareGroup::Operation, "op"},
                                        std::pair{CompareGroup::Phase, "phase "}}) {
      SCOPED_TRACE(std::string(compare_group_name(group)));
      std::vector<std::string> names;
      for (const auto& row : group_rows(comparison, group, order)) {
        names.push_back(row.name);
      }
      // Names sort by their numbers, so 10 and 11 follow 9 rather than 1.
      EXPECT_EQ(names, numbered(prefix));
    }
  }
  // Another epoch's phases follow epoch 0's.
  auto later = report;
  // Moving one sample to epoch 1 gives its phase a name carrying the epoch, which sorts after all
  // of epoch 0's phases.
  later.tiles[0].samples[0].step.epoch = 1;
  std::vector<std::string> phases;
  for (const auto& row : group_rows(compare_profiles(later, later), CompareGroup::Phase, CompareOrder::Name)) {
    phases.push_back(row.name);
  }
  EXPECT_EQ(phases.back(), "epoch 1 phase 11");
}

TEST(ProfileCompare, JsonListsTheRunFirstAndTheRegressionsWithAThreshold) {
  const auto [base, next] = test_support::two_runs();
  const auto comparison = compare_profiles(base, next, SuspectSteps::LeaveOut, EVERY_CYCLE);
  test_support::TextSink sink;
  const CompareJsonOptions options{
      .top = 1, .order = CompareOrder::Delta, .group = CompareGroup::Kernel, .threshold_percent = 35.0};
  ASSERT_TRUE(write_comparison_json(comparison, options, sink).has_value());
  const auto json = nlohmann::json::parse(sink.text);
  EXPECT_EQ(json["base"]["elapsed_cycles"], 200);
  EXPECT_EQ(json["new"]["elapsed_cycles"], 230);
  // The run's three rows come first, then the top row of the chosen group: the mm kernel, with its
  // 60-cycle rise.
  ASSERT_EQ(json["rows"].size(), 4U);  // elapsed, work, wait and the top kernel
  EXPECT_EQ(json["rows"][3]["name"], "mm");
  EXPECT_EQ(json["rows"][3]["delta_cycles"], 60);
  EXPECT_EQ(json["rows"][3]["status"], "slower");
  // regressed is true because some row passes 35 %, and the regressions list is cut to the top
  // count.
  EXPECT_EQ(json["regressed"], true);
  // Of the three regressions, --top's one: the largest.
  ASSERT_EQ(json["regressions"].size(), 1U);
  EXPECT_EQ(json["regressions"][0]["name"], "Compute");
  EXPECT_EQ(json["steps_appeared"], 1);

  sink.text.clear();
  // With default options, the regressed key is absent.
  ASSERT_TRUE(write_comparison_json(comparison, CompareJsonOptions{}, sink).has_value());
  const auto all = nlohmann::json::parse(sink.text);
  EXPECT_FALSE(all.contains("regressed"));
  const auto added = std::ranges::find_if(all["rows"], [](const nlohmann::json& row) { return row["name"] == "sc"; });
  ASSERT_NE(added, all["rows"].end());
  // A row absent from the base is marked added and has a null percent, since there is no base to
  // divide by.
  EXPECT_EQ((*added)["status"], "added");
  EXPECT_TRUE((*added)["delta_percent"].is_null());
}

}  // namespace
}  // namespace zor
