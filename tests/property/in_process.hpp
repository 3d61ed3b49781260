// The paths of the library and of its JSON form, run in this process over
// one case and held against each other and against the references: the
// part of the differential test that the fuzz target runs as well.
#pragma once

#include "property_case.hpp"

#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor::property {

// One path whose answer differs from the reference's (or another path's).
struct Disagreement {
  std::string path;    // for example "extract_binding (view)"
  std::string detail;  // both answers, or the first place they differ
};

using Findings = std::vector<Disagreement>;

// Runs every in-process path over `input` and appends what disagrees.
void check_in_process(const PropertyCase& input, Findings& findings);

// Shared with the checks of zorpkg and Python, which print the same
// answers.

// The first JSON pointer at which `a` and `b` differ, with both values;
// empty when they are equal.
[[nodiscard]] std::string json_difference(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

// Where the JSON form of a profile summary (as write_summary_json, zorpkg
// profile-show --json and Python's summary_json write it, with at most `top`
// rows per group, 0 for all) differs from `expected`, or empty.
[[nodiscard]] std::string summary_json_difference(const nlohmann::json& got, const ProfileSummary& expected,
                                                  const ProfileTimeline& laid_out, std::size_t top);

// Where a trace (write_chrome_trace's JSON text) differs from the
// reference's events for `report` laid out with a shared origin, or empty.
[[nodiscard]] std::string trace_difference(std::string_view trace, const ProfileReport& report);

// Why `got`, a warning list of a timeline, is not `expected` in the order
// the contract gives (by tile, then by sample), or empty.
[[nodiscard]] std::string profile_warnings_difference(std::vector<ProfileWarning> got,
                                                      std::vector<ProfileWarning> expected);

// Where an .npy file differs from what the binding's `bytes` should be
// stored as, or empty.
[[nodiscard]] std::string npy_difference(std::string_view file, const Binding& binding,
                                         std::span<const std::uint8_t> bytes);

// `text` in quotes for a report, every byte that could break or move a
// line shown as an escape: C0 and C1 controls, DEL, line and paragraph
// separators, quotes and backslashes.
[[nodiscard]] std::string visible(std::string_view text);

// A shortened form of a long text for a report.
[[nodiscard]] std::string shortened(std::string_view text);

}  // namespace zor::property
