// Unwrapping each tile's cycle counters onto one time axis, and the warnings
// about counters that do not look like a sound run.
#include <zor/package/profile_timeline.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zor {
namespace {

// Unwraps one tile with its first counter at `offset`, appending its
// warnings in sample order: a warning is added once every warning about an
// earlier sample is, so a run of zero-length steps is closed before the
// sample after it is looked at.
TileTimeline unwrap_tile(const TileProfile& tile, std::size_t tile_index, std::uint64_t offset,
                         SuspectSteps suspect, std::vector<ProfileWarning>& warnings,
                         std::vector<SamplePosition>& suspects) {
  TileTimeline timeline{.physical_tile = tile.physical_tile, .starts = {}, .ends = {}, .end = offset};
  timeline.starts.reserve(tile.samples.size());
  timeline.ends.reserve(tile.samples.size());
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
  if (tile_never_ran(tile)) {
    warn(ProfileWarningKind::AllZero, 0, tile.samples.size() - 1, 0, 0);
  }
  const bool check_lengths = !tile_never_ran(tile);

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
    const bool is_suspect = counter_went_backward(cycles);
    if (is_suspect) {
      suspects.push_back(SamplePosition{.tile_index = tile_index, .sample = index});
    }
    position += is_suspect && suspect == SuspectSteps::LeaveOut ? 0 : cycles;
    timeline.ends.push_back(position);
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

// The tiles whose first counters lie further apart (in wrap-around order)
// than the longest of them runs. Tiles without samples or that never ran
// (warned about on their own) take no part.
std::optional<UnsynchronisedTiles> unsynchronised_tiles(const ProfileReport& report,
                                                        const std::vector<TileTimeline>& tiles) {
  std::vector<std::uint32_t> first_counters;
  for (const auto& tile : report.tiles) {
    if (!tile.samples.empty() && !tile_never_ran(tile)) {
      first_counters.push_back(tile.samples.front().start_cycle);
    }
  }
  if (first_counters.size() < 2) {
    return std::nullopt;
  }
  const std::uint32_t earliest = earliest_counter(std::move(first_counters));
  UnsynchronisedTiles spread{.first_tile_index = 0, .last_tile_index = 0, .spread = 0, .longest_run = 0};
  bool first_seen = false;
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    const auto& tile = report.tiles[index];
    if (tile.samples.empty() || tile_never_ran(tile)) {
      continue;
    }
    const std::uint32_t offset = tile.samples.front().start_cycle - earliest;
    if (offset == 0 && !first_seen) {
      spread.first_tile_index = index;
      first_seen = true;
    }
    if (offset > spread.spread) {
      spread.spread = offset;
      spread.last_tile_index = index;
    }
    spread.longest_run = std::max(spread.longest_run, tiles[index].end - tiles[index].starts.front());
  }
  if (spread.spread <= spread.longest_run) {
    return std::nullopt;
  }
  return spread;
}

// A large count the way an engineer reads it at a glance: 4200000000 as
// "4.2e9"; below a hundred thousand in full.
std::string rough_count(std::uint64_t count) {
  if (count < 100000) {
    return std::to_string(count);
  }
  int exponent = 0;
  double mantissa = static_cast<double>(count);
  while (mantissa >= 10) {
    mantissa /= 10;
    ++exponent;
  }
  if (mantissa >= 9.95) {
    mantissa /= 10;
    ++exponent;
  }
  return fmt::format("{:.1f}e{}", mantissa, exponent);
}

// "tile 3 step 7", by position when the report does not hold it.
std::string sample_name(const ProfileReport& report, SamplePosition position) {
  if (position.tile_index < report.tiles.size() &&
      position.sample < report.tiles[position.tile_index].samples.size()) {
    const auto& tile = report.tiles[position.tile_index];
    return fmt::format("tile {} step {}", tile.physical_tile, tile.samples[position.sample].step.local_index);
  }
  return fmt::format("tile at {} sample {}", position.tile_index, position.sample);
}

std::string tile_name(const ProfileReport& report, std::size_t tile_index) {
  return tile_index < report.tiles.size() ? fmt::format("tile {}", report.tiles[tile_index].physical_tile)
                                          : fmt::format("tile at {}", tile_index);
}

// "tile 3, tile 9, ...": the first `named` of `tile_indices`.
std::string tile_names(const ProfileReport& report, const std::vector<std::size_t>& tile_indices, std::size_t named) {
  std::string names;
  for (std::size_t index = 0; index < std::min(tile_indices.size(), named); ++index) {
    names += (index == 0 ? "" : ", ") + tile_name(report, tile_indices[index]);
  }
  return tile_indices.size() > named ? names + ", ..." : names;
}

}  // namespace

bool tile_never_ran(const TileProfile& tile) noexcept {
  return !tile.samples.empty() && std::ranges::all_of(tile.samples, [](const CycleSample& sample) {
    return sample.start_cycle == 0 && sample.end_cycle == 0;
  });
}

std::vector<std::string> timeline_notes(const ProfileReport& report, const ProfileTimeline& timeline) {
  // Naming every suspect sample or idle tile of a badly broken run would
  // bury the line.
  constexpr std::size_t NAMED = 3;
  std::vector<std::string> notes;
  if (!timeline.suspects.empty()) {
    const auto count = timeline.suspects.size();
    std::string named;
    for (std::size_t index = 0; index < std::min(count, NAMED); ++index) {
      named += (index == 0 ? "" : ", ") + sample_name(report, timeline.suspects[index]);
    }
    if (count > NAMED) {
      named += ", ...";
    }
    const auto steps = fmt::format("{} suspect step{}", count, count == 1 ? "" : "s");
    notes.push_back(timeline.suspect_steps == SuspectSteps::LeaveOut
                        ? fmt::format("{} left out (counter went backward on {}); --include-suspect counts them",
                                      steps, named)
                        : fmt::format("{} counted at {} wrapping length (counter went backward on {})", steps,
                                      count == 1 ? "its" : "their", named));
  }
  std::vector<std::size_t> never_ran;
  for (const auto& warning : timeline.warnings) {
    if (warning.kind == ProfileWarningKind::AllZero) {
      never_ran.push_back(warning.tile_index);
    }
  }
  if (!never_ran.empty()) {
    notes.push_back(never_ran.size() == 1
                        ? fmt::format("{} left out of every figure: all its counters are 0",
                                      tile_names(report, never_ran, 1))
                        : fmt::format("{} tiles left out of every figure: all their counters are 0 ({})",
                                      never_ran.size(), tile_names(report, never_ran, NAMED)));
  }
  if (timeline.unsynchronised && timeline.origin == TimeOrigin::Shared) {
    const auto& tiles = *timeline.unsynchronised;
    notes.push_back(fmt::format(
        "tile counters were not started together: {} starts {} cycles after {}; --time-origin per-tile lays each "
        "tile out from its own first counter",
        tile_name(report, tiles.last_tile_index), rough_count(tiles.spread), tile_name(report, tiles.first_tile_index)));
  }
  return notes;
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

ProfileTimeline profile_timeline(const ProfileReport& report, TimeOrigin origin, SuspectSteps suspect) {
  ProfileTimeline timeline{.origin = origin,
                           .origin_counter = 0,
                           .tiles = {},
                           .end = 0,
                           .warnings = {},
                           .suspect_steps = suspect,
                           .suspects = {},
                           .unsynchronised = std::nullopt};
  // A tile that never ran would put the origin at counter 0, however far
  // from it the others ran: it starts at the origin instead.
  std::vector<std::uint32_t> first_counters;
  for (const auto& tile : report.tiles) {
    if (!tile.samples.empty() && !tile_never_ran(tile)) {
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
    const std::uint32_t offset = origin == TimeOrigin::Shared && !tile.samples.empty() && !tile_never_ran(tile)
                                     ? tile.samples.front().start_cycle - timeline.origin_counter
                                     : 0;
    timeline.tiles.push_back(unwrap_tile(tile, index, offset, suspect, timeline.warnings, timeline.suspects));
    timeline.end = std::max(timeline.end, timeline.tiles.back().end);
  }
  timeline.unsynchronised = unsynchronised_tiles(report, timeline.tiles);
  return timeline;
}

}  // namespace zor
