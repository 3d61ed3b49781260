// Checks that a timeline or a summary was made from the report it is used
// with, so that no index taken from one leaves the other.
#pragma once

#include <zor/package/error.hpp>
#include <zor/package/model.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

namespace zor {

[[nodiscard]] bool timeline_fits(const ProfileReport& report, const ProfileTimeline& timeline) noexcept;
[[nodiscard]] bool summary_fits(const ProfileReport& report, const ProfileSummary& summary) noexcept;

// Invalid "profile timeline or summary was not made from this report".
[[nodiscard]] PackageError foreign_view_error();

}  // namespace zor
