// Deriving a cycle profile from the output buffer of a profiled run.
#include <zor/package/layout.hpp>
#include <zor/package/model.hpp>
#include <zor/package/quoted.hpp>

#include "base/input_checks.hpp"
#include "base/failure.hpp"
#include "base/little_endian.hpp"
#include "model/materialise.hpp"
#include "model/run_output.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zor {
namespace {

// The counters are little-endian whatever the host's byte order.
std::uint32_t counter_at(std::span<const std::uint8_t> counters, std::size_t index) noexcept {
  // Counter i starts at byte i * COUNTER_BYTES of the span, so index 0 is the first counter;
  // callers keep i within the counters sized by plan_counters.
  return load_u32_le(counters, index * COUNTER_BYTES);
}

// Where the counters of one plan lie in the output buffer, after checking
// that the slice has the plan's size and that the range neither overflows
// nor leaves the buffer.
template <Storage S>
Result<std::span<const std::uint8_t>> plan_counters(const BasicTileProfilePlan<S>& plan, const PlanSlice& located,
                                                    std::uint64_t binding_base, std::span<const std::uint8_t> output) {
  // The slice pointer is dereferenced without a check, so a PlanSlice passed here must point at a
  // slice.
  const RegionSlice& slice = *located.slice;
  const std::size_t steps = plan.steps.size();
  // One counter as each step starts, and one as the last step ends.
  const auto count = std::in_range<std::uint64_t>(steps)
                         ? range_end(static_cast<std::uint64_t>(steps), std::uint64_t{1})
                         : std::nullopt;
  if (!count) {
    return invalid("profile sample count overflow");
  }
  // Guards the multiplication below: count * COUNTER_BYTES fits in 64 bits only while count is at
  // most max / COUNTER_BYTES.
  if (*count > std::numeric_limits<std::uint64_t>::max() / std::uint64_t{COUNTER_BYTES}) {
    return invalid("profile sample size overflow");
  }
  // For example, a plan of 3 steps has 4 counters, so its slice must be exactly 4 * COUNTER_BYTES
  // bytes; a plan with no steps still needs one counter.
  const std::uint64_t expected = *count * std::uint64_t{COUNTER_BYTES};
  if (slice.size != expected) {
    return invalid_at(fmt::format("cycle profile slice for tile {} has size {}, expected {}", plan.physical_tile,
                                  slice.size, expected),
                      located.path() + "/size",
                      fmt::format("the plan of tile {} has {} steps, so {} counters of {} bytes", plan.physical_tile,
                                  steps, *count, COUNTER_BYTES));
  }
  // The absolute start is the binding base plus the slice's own offset; range_end yields nothing
  // on overflow, and the sum must also fit size_t to index the span.
  const auto offset = range_end(binding_base, slice.file_offset);
  if (!offset || !std::in_range<std::size_t>(*offset)) {
    return invalid_at("profile output offset overflow", located.path() + "/file_offset",
                      fmt::format("binding base {} + file_offset {} is beyond the address space", binding_base,
                                  slice.file_offset));
  }
  // The size is checked on its own because, where size_t is narrower than 64 bits, it may not fit
  // even when the offset does.
  if (!std::in_range<std::size_t>(slice.size)) {
    return invalid("profile output size exceeds usize");
  }
  const auto start = static_cast<std::size_t>(*offset);
  const auto size = static_cast<std::size_t>(slice.size);
  const auto end = range_end(start, size);
  if (!end) {
    return invalid_at("profile output range overflow", located.path(),
                      fmt::format("binding base {} + file_offset {} + size {} is beyond the address space",
                                  binding_base, slice.file_offset, slice.size));
  }
  // An end equal to the buffer size is accepted, since the range excludes its end byte.
  if (*end > output.size()) {
    return invalid_at("profile binding exceeds runtime output", located.path(),
                      fmt::format("the counters of tile {} lie at bytes {}..{} (binding base {} + file_offset {}), "
                                  "the output buffer holds {} bytes",
                                  plan.physical_tile, start, *end, binding_base, slice.file_offset, output.size()));
  }
  // The returned span points into the caller's output buffer and is valid only while that buffer
  // is.
  return output.subspan(start, size);
}

// Each sample owns a copy of its step, whatever the plan's storage.
template <Storage S>
std::vector<CycleSample> pair_adjacent_counters(const std::vector<BasicProfileStep<S>>& steps,
                                                std::span<const std::uint8_t> counters) {
  std::vector<CycleSample> samples;
  samples.reserve(steps.size());
  // Sample i runs from counter i to counter i + 1, so neighbours share a counter: steps a, b with
  // counters c0, c1, c2 give a (c0, c1) and b (c1, c2); the last read is counter steps.size(), the
  // extra one the slice holds.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    samples.push_back(CycleSample{
        .step = materialise_detail::owned(steps[i]), .start_cycle = counter_at(counters, i), .end_cycle = counter_at(counters, i + 1)});
  }
  return samples;
}

}  // namespace

// Finds the profile binding and its base once, then for each planned tile in order checks its
// slice and pairs its counters into samples; the first failure is returned and no partial report
// is kept.
template <Storage S>
Result<ProfileReport> BasicApplication<S>::profile_report(std::span<const std::uint8_t> output,
                                                        std::uint64_t clock_hz) const
try {
  const auto profile = profile_slices(*this);
  if (!profile) {
    return forward_error(profile);
  }
  // The buffer holds the outputs one after another, so the profile binding
  // starts after the sizes of every output listed before it.
  const auto base = output_binding_base(outputs, profile->position);
  if (!base) {
    return forward_error(base);
  }
  const std::uint64_t binding_base = *base;
  // The base is looked up first, so an error from that lookup is reported ahead of a missing
  // binding.
  if (profile->binding == nullptr) {
    return invalid_at("application has no cycle profile binding", "/outputs",
                      fmt::format("no output binding is named {}", zor::quoted(PROFILE_BINDING)));
  }

  // On success the tiles appear in the same order and number as profile_tiles.
  ProfileReport report{.clock_hz = clock_hz, .tiles = {}};
  report.tiles.reserve(profile_tiles.size());
  for (std::size_t position = 0; position < profile_tiles.size(); ++position) {
    const BasicTileProfilePlan<S>& plan = profile_tiles[position];
    // The slice is found by the plan's position in profile_tiles, not by matching its tile number
    // here.
    const auto located = profile->plan_slice(position);
    if (!located) {
      return invalid_at(fmt::format("cycle profile has no slice for tile {}", plan.physical_tile),
                        fmt::format("/profile_tiles/{}", position),
                        fmt::format("/outputs/{} has no slice with tile {}", profile->position, plan.physical_tile));
    }
    auto counters = plan_counters(plan, *located, binding_base, output);
    if (!counters) {
      return forward_error(std::move(counters));
    }
    report.tiles.push_back(
        TileProfile{.physical_tile = plan.physical_tile, .samples = pair_adjacent_counters(plan.steps, *counters)});
  }
  return report;
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

// Explicit instantiations for both storage kinds, so callers elsewhere link against this
// definition.
template Result<ProfileReport> Application::profile_report(std::span<const std::uint8_t>, std::uint64_t) const;
template Result<ProfileReport> ApplicationView::profile_report(std::span<const std::uint8_t>, std::uint64_t) const;

}  // namespace zor
