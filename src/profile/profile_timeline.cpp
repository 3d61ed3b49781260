// Unwrapping each tile's cycle counters onto one time axis, and the warnings
// about counters that do not look like a sound run.
#include <zor/package/profile_timeline.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace zor {
namespace {

bool all_counters_zero(const TileProfile& tile) noexcept {
  return !tile.samples.empty() && std::ranges::all_of(tile.samples, [](const CycleSample& sample) {
    return sample.start_cycle == 0 && sample.end_cycle == 0;
  });
}

// Unwraps one tile with its first counter at `offset`, appending its
// warnings in sample order: a warning is added once every warning about an
// earlier sample is, so a run of zero-length steps is closed before the
// sample after it is looked at.
TileTimeline unwrap_tile(const TileProfile& tile, std::size_t tile_index, std::uint64_t offset,
                         std::vector<ProfileWarning>& warnings) {
  TileTimeline timeline{.physical_tile = tile.physical_tile, .starts = {}, .end = offset};
  timeline.starts.reserve(tile.samples.size());
  const auto warn = [&](ProfileWarningKind kind, std::size_t first, std::size_t last, std::uint32_t from,
                        std::uint32_t to) {
    warnings.push_back(ProfileWarning{.kind = kind,
                                      .tile_index = tile_index,
                                      .physical_tile = tile.physical_tile,
                                      .first_sample = first,
                                      .last_sample = last,
                                      .from_counter = from,
                                      .to_counter = to});
  };
  if (all_counters_zero(tile)) {
    warn(ProfileWarningKind::AllZero, 0, tile.samples.size() - 1, 0, 0);
  }
  const bool check_lengths = !all_counters_zero(tile);

  std::uint64_t position = offset;
  // The run of zero-length steps at one counter that is still open, from
  // its first sample to the one before `index`. In a derived report the
  // steps of a run share their counter; in one made by hand a step at
  // another counter starts a run of its own.
  bool in_zero_run = false;
  std::size_t zero_run_start = 0;
  const auto close_zero_run = [&](std::size_t end) {
    if (in_zero_run) {
      const auto counter = tile.samples[zero_run_start].start_cycle;
      warn(ProfileWarningKind::ZeroLength, zero_run_start, end - 1, counter, counter);
      in_zero_run = false;
    }
  };
  for (std::size_t index = 0; index < tile.samples.size(); ++index) {
    const auto& sample = tile.samples[index];
    const auto cycles = sample_cycles(sample);
    if (in_zero_run && (cycles != 0 || sample.start_cycle != tile.samples[zero_run_start].start_cycle)) {
      close_zero_run(index);
    }
    if (index > 0) {
      const auto previous_end = tile.samples[index - 1].end_cycle;
      const std::uint32_t gap = sample.start_cycle - previous_end;
      if (counter_went_backward(gap)) {
        warn(ProfileWarningKind::Backward, index, index, previous_end, sample.start_cycle);
      } else {
        position += gap;
      }
    }
    timeline.starts.push_back(position);
    position += cycles;
    if (!check_lengths) {
      continue;
    }
    if (counter_went_backward(cycles)) {
      warn(ProfileWarningKind::Backward, index, index, sample.start_cycle, sample.end_cycle);
    }
    if (cycles == 0 && !in_zero_run) {
      in_zero_run = true;
      zero_run_start = index;
    }
  }
  close_zero_run(tile.samples.size());
  timeline.end = position;
  return timeline;
}

// The first of `counters` in wrap-around order: the one after the largest
// gap between neighbours on the counter circle. Without a wrap among them
// that is the smallest; with one (say 4294967290 and 5), the counter before
// the wrap comes first.
std::uint32_t earliest_counter(std::vector<std::uint32_t> counters) {
  std::ranges::sort(counters);
  std::uint32_t earliest = counters.front();
  std::uint32_t largest_gap = counters.front() - counters.back();  // across the wrap; 0 when all are equal
  for (std::size_t index = 1; index < counters.size(); ++index) {
    const std::uint32_t gap = counters[index] - counters[index - 1];
    if (gap > largest_gap) {
      largest_gap = gap;
      earliest = counters[index];
    }
  }
  return earliest;
}

}  // namespace

std::string_view time_origin_name(TimeOrigin origin) noexcept {
  return origin == TimeOrigin::Shared ? "shared" : "per-tile";
}

std::string ProfileWarning::message(const ProfileReport& report) const {
  // Steps are named by their local_index; by position should the warning
  // come from another report.
  const auto step = [&](std::size_t sample) -> std::size_t {
    if (tile_index < report.tiles.size() && sample < report.tiles[tile_index].samples.size()) {
      return report.tiles[tile_index].samples[sample].step.local_index;
    }
    return sample;
  };
  switch (kind) {
    case ProfileWarningKind::Backward:
      return fmt::format("tile {} step {}: counter goes backward from {} to {}", physical_tile, step(first_sample),
                         from_counter, to_counter);
    case ProfileWarningKind::ZeroLength:
      if (first_sample == last_sample) {
        return fmt::format("tile {} step {}: zero length (counter {})", physical_tile, step(first_sample),
                           from_counter);
      }
      return fmt::format("tile {} steps {}..{}: {} steps of zero length (counter {})", physical_tile,
                         step(first_sample), step(last_sample), last_sample - first_sample + 1, from_counter);
    case ProfileWarningKind::AllZero:
      return fmt::format("tile {} steps {}..{}: all counters are 0", physical_tile, step(first_sample),
                         step(last_sample));
  }
  return {};
}

ProfileTimeline profile_timeline(const ProfileReport& report, TimeOrigin origin) {
  ProfileTimeline timeline{.origin = origin, .origin_counter = 0, .tiles = {}, .end = 0, .warnings = {}};
  std::vector<std::uint32_t> first_counters;
  for (const auto& tile : report.tiles) {
    if (!tile.samples.empty()) {
      first_counters.push_back(tile.samples.front().start_cycle);
    }
  }
  if (!first_counters.empty()) {
    timeline.origin_counter =
        origin == TimeOrigin::Shared ? earliest_counter(std::move(first_counters)) : first_counters.front();
  }
  timeline.tiles.reserve(report.tiles.size());
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    const auto& tile = report.tiles[index];
    const std::uint32_t offset = origin == TimeOrigin::Shared && !tile.samples.empty()
                                     ? tile.samples.front().start_cycle - timeline.origin_counter
                                     : 0;
    timeline.tiles.push_back(unwrap_tile(tile, index, offset, timeline.warnings));
    timeline.end = std::max(timeline.end, timeline.tiles.back().end);
  }
  return timeline;
}

}  // namespace zor
