// The data elements of a profile page: its lanes' samples packed in base64
// columns, and what the script needs to lay them out ("zor-meta").
#pragma once

#include <zor/package/model.hpp>
#include <zor/package/profile_timeline.hpp>

#include "base/text_output.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zor::profile_page {

// One lane of the timeline: a tile of a report as a timeline of that report
// lays it out. Both are borrowed; `laid_out` has an entry per sample of
// `tile`.
struct Lane {
  const TileProfile* tile;
  const TileTimeline* laid_out;
  // The run the lane belongs to on a page of two runs (0 base, 1 new); 0 on
  // a page of one report.
  std::uint8_t run;
};

struct DataOptions {
  // Times are shown at this rate; in cycles when it is 0.
  std::uint64_t clock_hz;
  // The latest end of any lane, in cycles.
  std::uint64_t end;
  // How many of the longest samples are outlined.
  std::size_t highlighted;
  // On a page of two runs, what the base and the new run are called (each
  // lane then says which run it shows); empty for a page of one report.
  std::span<const std::string_view> run_names;
};

// Writes the data elements of `lanes` (in the order the page shows them).
// Every lane's tile keeps its samples' descriptions for the call only.
void write_data(std::span<const Lane> lanes, const DataOptions& options, TextOutput& out);

}  // namespace zor::profile_page
