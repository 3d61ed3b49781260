// A profile report as one self-contained HTML page: the summary tables and a
// zoomable timeline with one lane per tile.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/model.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

#include <cstddef>

namespace zor {

// How much of a report the page singles out.
struct ProfileHtmlOptions {
  // Rows of each summary table; 0 for all.
  std::size_t top = 10;
  // How many of the longest steps are outlined on the timeline.
  std::size_t highlighted = 10;
};

// Streams a page showing `report`, laid out as `timeline` and summarised as
// `summary` (all made from the same report and borrowed for the call only),
// into `sink`. The page needs nothing but a browser with scripts enabled: it
// fetches nothing, and its data is packed in columns (per sample a 32-bit
// length and an index into the table of distinct step descriptions), not an
// object per sample. The timeline is drawn on a canvas, steps coloured by
// kind, the longest steps outlined; hovering shows a step's fields and
// cycles; the wheel zooms and dragging pans. Times are shown at the report's
// clock rate, in cycles when it is 0.
//
// Fails before writing anything with Invalid "profile timeline or summary
// was not made from this report", or with the sink's error, after which part
// of the page has been written.
[[nodiscard]] Result<void> write_profile_html(const ProfileReport& report, const ProfileTimeline& timeline,
                                              const ProfileSummary& summary, const ProfileHtmlOptions& options,
                                              ByteSink& sink);

}  // namespace zor
