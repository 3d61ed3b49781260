// The inputs of the differential property test and of its fuzz target: a
// valid application with a profiled run of it, and a profile report as
// another tool might have stored it. Values cluster where code changes its
// way: byte fields of every size up to a few blocks of the vectorised and
// staged paths and around their boundaries, a few large ones (message
// segments, writer pieces), names with quotes, backslashes, NUL, C0 and C1
// controls and line separators, integers at 0, 1, 2^31, 2^32 - 1, 2^63 and
// 2^64 - 1, empty lists, many tiles and segments, and cycle counters that
// wrap, stand still or go backward.
#pragma once

#include "support/choices.hpp"

#include <zor/package/model.hpp>

#include <cstdint>
#include <vector>

namespace zor::property {

struct PropertyCase {
  // Valid: every package rule holds.
  Application application;
  // A run's output buffer for it: the outputs one after another, usually
  // long enough for the "profile.cycles" output, sometimes cut short.
  std::vector<std::uint8_t> run_output;
  std::uint64_t clock_hz = 0;
  // Counters that neighbouring samples need not share, as in a report that
  // was not derived by this library.
  ProfileReport free_report;
  // Chooses the one-field edits and ranges the checks make of this case.
  std::uint64_t pick = 0;
};

[[nodiscard]] PropertyCase random_case(test_support::Choices& choices);

// The byte field sizes the generator favours: 0 to 40, then each block
// boundary of the hex paths (16 bytes) up to three blocks, and a few large
// sizes around the staged-data, compared-block and writer-piece boundaries.
[[nodiscard]] const std::vector<std::size_t>& byte_field_sizes();

}  // namespace zor::property
