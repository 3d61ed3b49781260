/*
 * Guards against pairing a profile timeline or summary with a report it was not built from. Each
 * check compares the view's per-tile sizes with the report's, and confirms that every tile and
 * sample index the view holds lands inside the report. Callers test timeline_fits or summary_fits
 * before indexing, and return foreign_view_error when one fails.
 */
#include "profile/profile_views.hpp"

#include <algorithm>

namespace zor {
namespace {

// A warning fits when its tile exists and its span first_sample..last_sample, both inclusive, lies
// within that tile's samples. With 4 samples, 1..3 fits and 2..4 does not.
bool warnings_fit(const ProfileReport& report, const std::vector<ProfileWarning>& warnings) noexcept {
  return std::ranges::all_of(warnings, [&](const ProfileWarning& warning) {
    return warning.tile_index < report.tiles.size() && warning.first_sample <= warning.last_sample &&
           warning.last_sample < report.tiles[warning.tile_index].samples.size();
  });
}

}  // namespace

bool timeline_fits(const ProfileReport& report, const ProfileTimeline& timeline) noexcept {
  if (timeline.tiles.size() != report.tiles.size()) {
    return false;
  }
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    const auto& tile = timeline.tiles[index];
    if (tile.starts.size() != report.tiles[index].samples.size() || tile.ends.size() != tile.starts.size()) {
      return false;
    }
  }
  const bool suspects_fit = std::ranges::all_of(timeline.suspects, [&](const SamplePosition& position) {
    return position.tile_index < report.tiles.size() &&
           position.sample < report.tiles[position.tile_index].samples.size();
  });
  return suspects_fit && warnings_fit(report, timeline.warnings);
}

bool summary_fits(const ProfileReport& report, const ProfileSummary& summary) noexcept {
  return summary.by_tile.size() == report.tiles.size() && warnings_fit(report, summary.warnings);
}

PackageError foreign_view_error() {
  return PackageError::invalid("profile timeline or summary was not made from this report");
}

}  // namespace zor
