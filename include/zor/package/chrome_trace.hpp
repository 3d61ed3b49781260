// Profile reports in the Trace Event Format (JSON), for trace viewers.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/model.hpp>
#include <zor/package/profile_timeline.hpp>

namespace zor {

// Streams `report`, laid out as `timeline` (made from the same report), into
// `sink` as one trace object; both are borrowed for the call only. The
// device is one process named by `process_name` metadata; each report tile
// is a thread (named "tile N", ordered by `thread_sort_index` in report
// order) holding one complete event per sample, with the step kind as
// category, the operation (or the kind) as name and as arguments the step's
// other fields (lists and exchange_event_cycles only when not empty or 0)
// and its counters. An exchange activity whose counters lie within its
// step, nesting cleanly with the step's other activities, is a complete
// event inside the step; any other goes to an "exchange" track of the tile,
// placed by its counter distance from the step's start. The timeline's notes
// (suspect steps, tiles not started together) come first as global instant
// events at 0; warnings are thread-scoped instant events at the first sample
// concerned. A suspect sample's arguments say "suspect": true. Times are
// microseconds after the timeline's origin, whole nanoseconds rounded down,
// so intervals nested in cycles stay nested.
//
// Fails before writing anything with Invalid "profile report has clock rate
// 0, so cycles have no duration" or "profile timeline or summary was not
// made from this report", or with the sink's error, after which part of the
// trace has been written.
[[nodiscard]] Result<void> write_chrome_trace(const ProfileReport& report, const ProfileTimeline& timeline,
                                              ByteSink& sink);

}  // namespace zor
