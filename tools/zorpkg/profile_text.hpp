// The text that zorpkg profile-show prints: the report-wide summary and the
// per-tile detail on request.
#pragma once

#include <zor/package/enum_names.hpp>
#include <zor/package/model.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorpkg {

// Which grouping tables the summary shows.
enum class SummaryGroups : std::uint8_t { All, Kind, Operation, Kernel, Tile, Phase };
// The names --by takes, one table each; All is --by left out.
inline constexpr auto SUMMARY_GROUP_NAMES = zor::name_table<SummaryGroups>({
    {SummaryGroups::Kind, "kind"},
    {SummaryGroups::Operation, "operation"},
    {SummaryGroups::Kernel, "kernel"},
    {SummaryGroups::Tile, "tile"},
    {SummaryGroups::Phase, "phase"},
});

struct ProfileTextOptions {
  // The run figures, grouping tables, load balance and warnings; without
  // them only the detail asked for below is shown.
  bool summary = true;
  SummaryGroups groups = SummaryGroups::All;
  // Rows per table (and warnings listed); 0 for all.
  std::size_t top = 10;
  zor::SummaryOrder order = zor::SummaryOrder::Cycles;
  // Every tile's load, in report order.
  bool tiles = false;
  // The steps of these tiles, by position in the report.
  std::vector<std::size_t> step_tiles;
};

// The notes that qualify every figure, the figures of the run, the grouping
// tables, the tile load balance with the slowest tiles, the phases and the
// warnings (unless options.summary is off), then the detail asked for.
[[nodiscard]] std::string profile_text(const zor::ProfileReport& report, const zor::ProfileTimeline& timeline,
                                       const zor::ProfileSummary& summary, const ProfileTextOptions& options);

}  // namespace zorpkg
