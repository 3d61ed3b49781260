// A profile report, or a comparison of two runs, as one self-contained HTML
// page: the tables and a zoomable timeline with one lane per tile and run.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/model.hpp>
#include <zor/package/profile_compare.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

#include <cstddef>
#include <optional>
#include <string>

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

// What a comparison page says about the runs and singles out.
struct ComparisonHtmlOptions {
  // What the base run is called in the title (its file name, for example).
  std::string base_name = "base";
  // What the new run is called in the title.
  std::string new_name = "new";
  // The delta tables' rows, as write_comparison_json gives them under these
  // options, shown in that order until a column is sorted.
  CompareJsonOptions rows{
      .top = 10, .order = CompareOrder::Delta, .group = std::nullopt, .threshold_percent = std::nullopt};
  // How many of the longest steps of both runs are outlined on the timeline.
  std::size_t highlighted = 10;
};

// Streams a page comparing two runs into `sink`: the delta tables of
// `comparison` (as write_comparison_json gives them, sortable by any column;
// a row of a kind, operation or kernel highlights its steps, one of a tile or
// a phase zooms the timeline to it), both runs' notes, and one timeline on
// which every tile has a lane per run, its base run's above its new run's.
// `base` laid out as `base_timeline` and `next` as `new_timeline` each keep
// their own cycle 0, so runs whose counters started elsewhere line up; the
// comparison is expected to be of the same two reports. Everything is
// borrowed for the call only. Times are shown at the runs' clock rate when
// both have the same one, in cycles otherwise. The page, like
// write_profile_html's, fetches nothing.
//
// Fails before writing anything with Invalid "profile timeline or summary
// was not made from this report" when a timeline does not fit its report, or
// with the sink's error, after which part of the page has been written.
[[nodiscard]] Result<void> write_comparison_html(const ProfileReport& base, const ProfileTimeline& base_timeline,
                                                 const ProfileReport& next, const ProfileTimeline& new_timeline,
                                                 const ProfileComparison& comparison,
                                                 const ComparisonHtmlOptions& options, ByteSink& sink);

}  // namespace zor
