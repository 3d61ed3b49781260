// Profile reports laid out on a time axis for display: each tile's 32-bit
// counters unwrapped into one monotonic 64-bit cycle count, and the warnings
// about counters that look like a broken run. The report itself keeps its
// counters as stored; only this view is corrected.
#pragma once

#include <zor/package/model.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zor {

// Cycles spent in a sample: the 32-bit wrapping difference of its counters,
// so an end below the start reads as one wrap-around of the counter.
[[nodiscard]] constexpr std::uint32_t sample_cycles(const CycleSample& sample) noexcept {
  return sample.end_cycle - sample.start_cycle;
}

// Whether a wrapping difference of two counters (a sample's cycles, or the
// gap from one sample's end to the next one's start) is a counter that went
// backward: one above half the counter range, 2^31. Exactly 2^31 still
// reads as that many cycles forward.
[[nodiscard]] constexpr bool counter_went_backward(std::uint32_t difference) noexcept {
  return difference > (std::uint32_t{1} << 31);
}

// Where a timeline's cycle 0 lies.
enum class TimeOrigin : std::uint8_t {
  // The smallest first counter of all tiles, so tiles keep their offsets to
  // each other as on a device whose tile counters run in step. "Smallest"
  // is taken in wrap-around order: when the first counters straddle a wrap
  // (4294967290 on one tile, 5 on another), the one before the wrap is the
  // origin and the other lies 11 cycles after it.
  Shared,
  // Each tile's own first counter: every tile starts at 0.
  PerTile,
};

// "shared" or "per-tile".
[[nodiscard]] std::string_view time_origin_name(TimeOrigin origin) noexcept;

enum class ProfileWarningKind : std::uint8_t {
  // A counter below the one before it, read as a difference above half the
  // counter range (counter_went_backward); the step still counts its
  // wrapping difference, a gap counts 0.
  Backward,
  // One or more consecutive steps whose start and end counters are all the
  // same one value: steps of zero length at different counters (which only
  // a report not derived by the library can hold) are runs of their own.
  ZeroLength,
  // Every counter of a tile is 0: the tile most likely never ran its plan.
  AllZero,
};

// Something in the counters of one tile that usually means a broken run.
struct ProfileWarning {
  ProfileWarningKind kind;
  // Position of the tile in the report and its number.
  std::size_t tile_index;
  std::uint32_t physical_tile;
  // The samples concerned, by position in the tile: one for Backward, a run
  // of consecutive samples for ZeroLength, all of them for AllZero.
  std::size_t first_sample;
  std::size_t last_sample;
  // Backward: the counter before and the counter that went below it.
  // Otherwise the shared counter value.
  std::uint32_t from_counter;
  std::uint32_t to_counter;

  // A line naming the tile and the steps by their `local_index` in
  // `report`, the report the warning was found in (in any other, steps are
  // named by position).
  [[nodiscard]] std::string message(const ProfileReport& report) const;

  bool operator==(const ProfileWarning&) const = default;
};

// One tile's samples on the shared time axis.
struct TileTimeline {
  std::uint32_t physical_tile;
  // Per sample, its start in cycles after the timeline's origin; the sample
  // ends `sample_cycles` later. Non-decreasing.
  std::vector<std::uint64_t> starts;
  // The end of the last sample (the first counter's offset without samples).
  std::uint64_t end;

  bool operator==(const TileTimeline&) const = default;
};

struct ProfileTimeline {
  TimeOrigin origin;
  // The counter value at cycle 0 (with PerTile, that of the first tile with
  // samples); 0 when no tile has samples.
  std::uint32_t origin_counter;
  // One entry per report tile, in report order.
  std::vector<TileTimeline> tiles;
  // The latest end over all tiles: the run's elapsed cycles.
  std::uint64_t end;
  // In report order: by tile, then by sample.
  std::vector<ProfileWarning> warnings;

  bool operator==(const ProfileTimeline&) const = default;
};

// Lays out `report` (borrowed for the call only). A tile starts at its first
// counter; each sample begins where the previous one ended plus the wrapping
// difference between that end and its own start counter (0 for a derived
// report), and lasts `sample_cycles`. A backward gap is reported and
// counted as 0. Cannot fail: 2^32 - 1 cycles per sample cannot overflow 64
// bits for any report that fits in memory.
[[nodiscard]] ProfileTimeline profile_timeline(const ProfileReport& report, TimeOrigin origin);

}  // namespace zor
