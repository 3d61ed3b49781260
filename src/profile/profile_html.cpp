// The self-contained HTML pages of a profile report and of a comparison of
// two runs: the fixed page around the lanes' data and the figures' JSON.
#include <zor/package/profile_html.hpp>

#include "profile/profile_html_data.hpp"
#include "profile/profile_html_page.hpp"
#include "profile/profile_views.hpp"
#include "base/text_output.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>
#include <vector>

namespace zor {
namespace {

// Forwards to a TextOutput: the figures' JSON goes into the page through it.
class TextOutputSink final : public ByteSink {
 public:
  explicit TextOutputSink(TextOutput& out) : out_(out) {}
  Result<void> write(std::span<const std::uint8_t> bytes) override {
    out_.text({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return {};
  }

 private:
  TextOutput& out_;
};

// One lane per tile of `report`, in report order.
void add_lanes(std::vector<profile_page::Lane>& lanes, const ProfileReport& report, const ProfileTimeline& timeline,
               std::uint8_t run) {
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    lanes.push_back({.tile = &report.tiles[index], .laid_out = &timeline.tiles[index], .run = run});
  }
}

// The lanes of two runs: in the base run's tile order, each tile's base lane
// followed by the new run's lane of the same tile (the n-th tile of a number
// with the n-th of that number), then the tiles of the new run only.
std::vector<profile_page::Lane> paired_lanes(const ProfileReport& base, const ProfileTimeline& base_timeline,
                                             const ProfileReport& next, const ProfileTimeline& new_timeline) {
  std::unordered_map<std::uint32_t, std::deque<std::size_t>> new_tiles;
  for (std::size_t index = 0; index < next.tiles.size(); ++index) {
    new_tiles[next.tiles[index].physical_tile].push_back(index);
  }
  std::vector<bool> paired(next.tiles.size(), false);
  std::vector<profile_page::Lane> lanes;
  lanes.reserve(base.tiles.size() + next.tiles.size());
  for (std::size_t index = 0; index < base.tiles.size(); ++index) {
    lanes.push_back({.tile = &base.tiles[index], .laid_out = &base_timeline.tiles[index], .run = 0});
    auto& same = new_tiles[base.tiles[index].physical_tile];
    if (!same.empty()) {
      const auto partner = same.front();
      same.pop_front();
      paired[partner] = true;
      lanes.push_back({.tile = &next.tiles[partner], .laid_out = &new_timeline.tiles[partner], .run = 1});
    }
  }
  for (std::size_t index = 0; index < next.tiles.size(); ++index) {
    if (!paired[index]) {
      lanes.push_back({.tile = &next.tiles[index], .laid_out = &new_timeline.tiles[index], .run = 1});
    }
  }
  return lanes;
}

// The page around its data and its figures, which `figures` writes as JSON
// into `sink`.
template <class Figures>
Result<void> write_page(std::span<const profile_page::Lane> lanes, const profile_page::DataOptions& data,
                        std::string_view figures_id, std::string_view page_script, Figures figures, ByteSink& sink) {
  TextOutput out(sink);
  out.text(profile_page::HEAD);
  profile_page::write_data(lanes, data, out);
  out.format("<script type=\"application/json\" id=\"{}\">", figures_id);
  // Writing into the page's own output cannot fail; a sink error shows in
  // `finish`.
  TextOutputSink figures_sink(out);
  if (auto written = figures(figures_sink); !written) {
    return written;
  }
  out.text("</script>\n");
  out.text(profile_page::SCRIPT_START);
  out.text(page_script);
  out.text(profile_page::TAIL);
  return out.finish();
}

}  // namespace

Result<void> write_profile_html(const ProfileReport& report, const ProfileTimeline& timeline,
                                const ProfileSummary& summary, const ProfileHtmlOptions& options, ByteSink& sink) {
  if (!timeline_fits(report, timeline) || !summary_fits(report, summary)) {
    return std::unexpected(foreign_view_error());
  }
  std::vector<profile_page::Lane> lanes;
  add_lanes(lanes, report, timeline, 0);
  const profile_page::DataOptions data{
      .clock_hz = report.clock_hz, .end = timeline.end, .highlighted = options.highlighted, .run_names = {}};
  const SummaryJsonOptions summary_options{
      .top = options.top, .order = SummaryOrder::Cycles, .tiles = false, .sample_tiles = {}};
  return write_page(
      lanes, data, "zor-summary", profile_page::SUMMARY_SCRIPT,
      [&](ByteSink& figures) { return write_summary_json(report, timeline, summary, summary_options, figures); },
      sink);
}

Result<void> write_comparison_html(const ProfileReport& base, const ProfileTimeline& base_timeline,
                                   const ProfileReport& next, const ProfileTimeline& new_timeline,
                                   const ProfileComparison& comparison, const ComparisonHtmlOptions& options,
                                   ByteSink& sink) {
  if (!timeline_fits(base, base_timeline) || !timeline_fits(next, new_timeline)) {
    return std::unexpected(foreign_view_error());
  }
  const auto lanes = paired_lanes(base, base_timeline, next, new_timeline);
  const std::array<std::string_view, 2> run_names{options.base_name, options.new_name};
  const profile_page::DataOptions data{.clock_hz = base.clock_hz == next.clock_hz ? base.clock_hz : 0,
                                       .end = std::max(base_timeline.end, new_timeline.end),
                                       .highlighted = options.highlighted,
                                       .run_names = run_names};
  return write_page(
      lanes, data, "zor-comparison", profile_page::COMPARISON_SCRIPT,
      [&](ByteSink& figures) { return write_comparison_json(comparison, options.rows, figures); }, sink);
}

}  // namespace zor
