/*
 * Checks write_chrome_trace, which turns a profile report and its timeline into Trace Event Format
 * JSON. Metadata events name the process and one track per tile, and complete events cover each
 * profiled step and its exchange activities. Activities that would break nesting move to a
 * separate exchange track for their tile. The output is parsed back with nlohmann::json, and a
 * helper checks that complete events on each track nest or follow one another. Reports without a
 * clock rate, or paired with a timeline made from another report, are refused before anything is
 * written.
 */
#include <zor/package/chrome_trace.hpp>

#include "support/profile_reports.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zor {
namespace {

using enum ExchangeActivityKind;

nlohmann::json trace_of(const ProfileReport& report) {
  // The shared origin puts all tiles on one clock: in the first test, tile 9's counter 1005 lands
  // 5 ns after tile 7's 1000.
  const auto timeline = profile_timeline(report, TimeOrigin::Shared);
  test_support::TextSink sink;
  const auto written = write_chrome_trace(report, timeline, sink);
  // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in functions returning
  // void.
  EXPECT_TRUE(written.has_value()) << written.error().description();
  return nlohmann::json::parse(sink.text);
}

std::int64_t nanoseconds(const nlohmann::json& microseconds) {
  // Trace timestamps are microseconds held as doubles; scaling to nanoseconds and rounding gives
  // integers that compare exactly.
  return std::llround(microseconds.get<double>() * 1000);
}

// The Trace Event Format's rule for complete events: on one track, each
// event lies within the events still open when it starts, or after them.
void expect_nested_per_track(const nlohmann::json& events) {
  std::map<std::uint64_t, std::vector<std::pair<std::int64_t, std::int64_t>>> tracks;
  for (const auto& event : events) {
    if (event["ph"] == "X") {
      const auto start = nanoseconds(event["ts"]);
      tracks[event["tid"].get<std::uint64_t>()].emplace_back(start, start + nanoseconds(event["dur"]));
    }
  }
  for (auto& [track, spans] : tracks) {
    // Earlier starts come first, and at equal starts the longer event comes first, so an enclosing
    // event is pushed before the ones inside it.
    std::ranges::sort(spans, [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    std::vector<std::int64_t> open_ends;
    for (const auto& [start, end] : spans) {
      // Events that ended at or before this start are closed, so touching events count as
      // sequential, not overlapping.
      while (!open_ends.empty() && open_ends.back() <= start) {
        open_ends.pop_back();
      }
      // The innermost open event must contain this event's end.
      EXPECT_TRUE(open_ends.empty() || end <= open_ends.back())
          << "track " << track << ": " << start << ".." << end << " overlaps an enclosing event";
      open_ends.push_back(end);
    }
  }
}

TEST(ChromeTrace, ExchangeActivitiesNestInTheirStepOrMoveToAnExchangeTrack) {
  auto tile = test_support::tile_of_counters(7, {1000, 1100, 1300});
  tile.samples[0].step.kind = ProfileStepKind::Exchange;
  // At 1 GHz one cycle is one nanosecond. The send, and the partner-busy inside it, nest on the
  // tile track. The first receive overlaps the send only in part, and the last runs past the
  // step's end at 1100, so both move to the exchange track.
  tile.samples[0].step.exchange_activities = {
      {Send, 1010, 1030},         // inside
      {Receive, 1020, 1040},      // inside the step, but half over the send
      {PartnerBusy, 1015, 1025},  // inside the send
      {Receive, 1090, 1200},      // runs past the step's end
  };
  tile.samples[1].step.exchange_activities = {{Send, 1100, 1300}};  // the whole step
  // Tile 9 has no activities, so it gets no exchange track.
  const ProfileReport report{.clock_hz = 1'000'000'000, .tiles = {tile, test_support::tile_of_counters(9, {1005, 1010})}};
  const auto trace = trace_of(report);
  const auto& events = trace["traceEvents"];
  expect_nested_per_track(events);

  std::map<std::string, std::string> thread_names;  // by tid
  std::set<std::string> sorted_threads;
  std::string process_name;
  std::vector<std::tuple<std::string, std::string, std::uint64_t, std::int64_t>> complete;  // name, cat, tid, ts
  for (const auto& event : events) {
    if (event["ph"] == "M") {
      EXPECT_EQ(event["pid"], 1);
      if (event["name"] == "process_name") {
        process_name = event["args"]["name"];
      } else if (event["name"] == "thread_name") {
        // The tid is dumped to text so that 1<<32 and the small tile tids can key one string map.
        thread_names[event["tid"].dump()] = event["args"]["name"];
      } else if (event["name"] == "thread_sort_index") {
        sorted_threads.insert(event["tid"].dump());
      }
    } else if (event["ph"] == "X") {
      complete.emplace_back(event["name"], event["cat"], event["tid"].get<std::uint64_t>(), nanoseconds(event["ts"]));
    }
  }
  EXPECT_EQ(process_name, "Zor device (2 tiles, 1000000000 Hz, shared time origin)");
  // The exchange track's tid is 1<<32, clear of the tile tracks 0 and 1.
  const std::string exchange_track = std::to_string(std::uint64_t{1} << 32U);
  EXPECT_EQ(thread_names, (std::map<std::string, std::string>{
                              {"0", "tile 7"}, {"1", "tile 9"}, {exchange_track, "tile 7 exchange"}}));
  EXPECT_EQ(sorted_threads.size(), 3U);

  using Event = std::tuple<std::string, std::string, std::uint64_t, std::int64_t>;
  const std::uint64_t exchange_tid = std::uint64_t{1} << 32U;
  // Timestamps are nanoseconds after the shared origin of 1000 cycles. Step events take their step
  // kind as category, and activities take "exchange". The expected order is tile 7's track, then
  // its exchange track, then tile 9.
  EXPECT_EQ(complete, (std::vector<Event>{
                          {"op0", "Exchange", 0, 0},
                          {"Send", "exchange", 0, 10},
                          {"PartnerBusy", "exchange", 0, 15},
                          {"op1", "Compute", 0, 100},
                          {"Send", "exchange", 0, 100},
                          {"Receive", "exchange", exchange_tid, 20},
                          {"Receive", "exchange", exchange_tid, 90},
                          {"op0", "Compute", 1, 5},
                      }));
}

TEST(ChromeTrace, RefusesReportsWithoutClockRateOrWithAForeignTimeline) {
  const ProfileReport report{.clock_hz = 0, .tiles = {test_support::tile_of_counters(0, {1, 2})}};
  test_support::TextSink sink;
  const auto written = write_chrome_trace(report, profile_timeline(report, TimeOrigin::Shared), sink);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().description(), "profile report has clock rate 0, so cycles have no duration");

  // The timeline made from the two-counter report is paired with a three-counter report.
  const ProfileReport longer{.clock_hz = 1, .tiles = {test_support::tile_of_counters(0, {1, 2, 3})}};
  const auto foreign = write_chrome_trace(longer, profile_timeline(report, TimeOrigin::Shared), sink);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().description(), "profile timeline or summary was not made from this report");
  // Neither refusal writes any text to the sink.
  EXPECT_EQ(sink.text, "");
}

}  // namespace
}  // namespace zor
