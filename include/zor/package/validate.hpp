// Package rules that are also useful on their own.
#pragma once

#include <zor/package/model.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zor {

// Checks one direction of a host call's batch ends against the number of
// slices they divide: the ends rise strictly from at least 1 and the last
// equals `slice_count`; no ends are accepted only when there are no slices.
// `direction` ("input" or "output") and the call's name go into the message.
// Fails with Invalid; its location is relative to the call, for example
// "/input_batch_ends/1", and its detail names the offending boundary.
// Compiled into the library for HostCall and HostCallView.
template <Storage S>
[[nodiscard]] Result<void> validate_host_batch_ends(const BasicHostCall<S>& call, std::string_view direction,
                                                    std::span<const std::uint32_t> ends,
                                                    std::size_t slice_count);

// The package rules an application breaks: the first `max_listed` failures,
// each as validate() would report it (Invalid, with location and detail), in
// the order validate() meets them, so that the first is the one validate()
// returns; and how many there are in all, listed or not. A rule whose subject
// is already refused (a segment whose end does not fit is not also checked
// for overlaps) is skipped for that element.
struct RuleFailures {
  // At most `max_listed` failures, in the order validate() meets them.
  std::vector<PackageError> listed;
  // Every failure found, including those beyond `listed`.
  std::size_t total = 0;
};

// Applies every package rule to `application`, which is borrowed for the
// call, and collects the failures (see RuleFailures); an application that
// breaks none gives an empty list. Fails only with Io when memory runs out.
// Compiled into the library for Application and ApplicationView.
template <Storage S>
[[nodiscard]] Result<RuleFailures> rule_failures(const BasicApplication<S>& application, std::size_t max_listed);

}  // namespace zor
