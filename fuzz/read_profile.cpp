// Reads the input as a profile report file. Reading returns a value or an
// error whatever the input, the same wherever the input lies; a report it
// returns writes and reads back equal, lays out on a timeline that never goes
// backward, and summarises and exports without failing.
#include "fuzz_target.hpp"

#include <zor/package/chrome_trace.hpp>
#include <zor/package/profile_html.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

#include <algorithm>
#include <numeric>
#include <span>
#include <string>
#include <vector>

namespace {

class DiscardingSink final : public zor::ByteSink {
 public:
  zor::Result<void> write(std::span<const std::uint8_t>) override { return {}; }
};

void require_presentable(const zor::ProfileReport& report, zor::TimeOrigin origin) {
  const auto timeline = zor::profile_timeline(report, origin);
  for (const auto& tile : timeline.tiles) {
    if (!std::ranges::is_sorted(tile.starts)) {
      zor::fuzz::property_failed("timeline starts never decrease", std::to_string(tile.physical_tile));
    }
  }
  const auto summary = zor::summarize_profile(report, timeline);
  DiscardingSink sink;
  std::vector<std::size_t> every_tile(report.tiles.size());
  std::iota(every_tile.begin(), every_tile.end(), std::size_t{0});
  const zor::SummaryJsonOptions json_options{
      .top = 0, .order = zor::SummaryOrder::Name, .tiles = true, .sample_tiles = every_tile};
  if (!zor::write_summary_json(report, timeline, summary, json_options, sink) ||
      !zor::write_profile_html(report, timeline, summary, zor::ProfileHtmlOptions{}, sink) ||
      (report.clock_hz != 0 && !zor::write_chrome_trace(report, timeline, sink))) {
    zor::fuzz::property_failed("a read report summarises and exports", "a writer failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (const auto report = zor::fuzz::read_at_two_alignments<zor::ProfileReport>(input, "a profile report")) {
    zor::fuzz::require_round_trip(*report, "a profile report read");
    require_presentable(*report, zor::TimeOrigin::Shared);
    require_presentable(*report, zor::TimeOrigin::PerTile);
  }
  return 0;
}
