// Profile reports laid out on a time axis for display: each tile's 32-bit
// counters unwrapped into one monotonic 64-bit cycle count, and the warnings
// about counters that look like a broken run. The report itself keeps its
// counters as stored; only this view is corrected.
#pragma once

#include <zor/package/enum_names.hpp>
#include <zor/package/model.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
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

// Whether a sample's length is implausible: its end counter lies before its
// start by less than half the counter range, so its wrapping length is
// above 2^31 cycles. The report keeps such a sample's counters; figures
// drawn from it leave it out unless asked to count it.
[[nodiscard]] constexpr bool sample_suspect(const CycleSample& sample) noexcept {
  return counter_went_backward(sample_cycles(sample));
}

// Whether every counter of a tile with samples is 0: the tile most likely
// never ran its plan. Such a tile takes no part in the shared time origin
// (it starts at cycle 0) and counts for none of a summary's figures.
[[nodiscard]] bool tile_never_ran(const TileProfile& tile) noexcept;

// Whether suspect samples take their wrapping length on a timeline (and in
// every figure drawn from it) or last 0 cycles and count for nothing.
enum class SuspectSteps : std::uint8_t { LeaveOut, Include };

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

// The origins' names, as options and the JSON give them.
inline constexpr auto TIME_ORIGIN_NAMES = name_table<TimeOrigin>({
    {TimeOrigin::Shared, "shared"},
    {TimeOrigin::PerTile, "per-tile"},
});
// "shared" or "per-tile".
[[nodiscard]] constexpr std::string_view time_origin_name(TimeOrigin origin) noexcept {
  return TIME_ORIGIN_NAMES.name(origin);
}

// What looked wrong in a tile's counters (see ProfileWarning).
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
// The kinds' names in a summary's JSON.
inline constexpr auto PROFILE_WARNING_NAMES = name_table<ProfileWarningKind>({
    {ProfileWarningKind::Backward, "backward"},
    {ProfileWarningKind::ZeroLength, "zero_length"},
    {ProfileWarningKind::AllZero, "all_zero"},
});

// Something in the counters of one tile that usually means a broken run.
struct ProfileWarning {
  // What looked wrong.
  ProfileWarningKind kind;
  // Position of the tile in the report.
  std::size_t tile_index;
  // The tile's number.
  std::uint32_t physical_tile;
  // The first sample concerned, by position in the tile: the one for
  // Backward, the first of a run of consecutive samples for ZeroLength, the
  // first of all for AllZero.
  std::size_t first_sample;
  // The last sample concerned (inclusive); first_sample for Backward.
  std::size_t last_sample;
  // Backward: the counter before. Otherwise the shared counter value.
  std::uint32_t from_counter;
  // Backward: the counter that went below it. Otherwise the shared counter
  // value.
  std::uint32_t to_counter;

  // A line naming the tile and the steps by their `local_index` in
  // `report`, the report the warning was found in (in any other, steps are
  // named by position).
  [[nodiscard]] std::string message(const ProfileReport& report) const;

  bool operator==(const ProfileWarning&) const = default;
};

// One tile's samples on the shared time axis.
struct TileTimeline {
  // The tile's number.
  std::uint32_t physical_tile;
  // Per sample, its start in cycles after the timeline's origin;
  // non-decreasing.
  std::vector<std::uint64_t> starts;
  // Per sample, its end: `sample_cycles` after the start, or at the start
  // for a suspect sample left out; non-decreasing.
  std::vector<std::uint64_t> ends;
  // The end of the last sample (the first counter's offset without samples).
  std::uint64_t end;

  // Cycles the sample at `index` lasts on this timeline.
  [[nodiscard]] std::uint64_t cycles(std::size_t index) const { return ends[index] - starts[index]; }

  bool operator==(const TileTimeline&) const = default;
};

// A sample by its position: the tile's in the report, the sample's in it.
struct SamplePosition {
  // Position of the tile in the report.
  std::size_t tile_index;
  // Position of the sample in that tile.
  std::size_t sample;

  bool operator==(const SamplePosition&) const = default;
};

// Tiles whose first counters lie further apart than the longest tile runs:
// their counters were most likely not started together, and on a shared
// origin the run looks that much longer than it was.
struct UnsynchronisedTiles {
  // Position in the report of the tile that starts first on the timeline.
  std::size_t first_tile_index;
  // Position in the report of the tile that starts last.
  std::size_t last_tile_index;
  // How far after the first tile the last one starts, in cycles.
  std::uint64_t spread;
  // The longest time any tile runs from its first counter to its last, in
  // cycles.
  std::uint64_t longest_run;

  bool operator==(const UnsynchronisedTiles&) const = default;
};

// A report's samples laid out on one time axis in cycles, with what looked
// wrong in the counters on the way (see profile_timeline).
struct ProfileTimeline {
  // Where cycle 0 lies: one origin for all tiles, or each tile's own.
  TimeOrigin origin;
  // The counter value at cycle 0 (with PerTile, that of the first tile with
  // samples that ran); 0 when no tile has samples that ran.
  std::uint32_t origin_counter;
  // One entry per report tile, in report order.
  std::vector<TileTimeline> tiles;
  // The latest end over all tiles: the run's elapsed cycles.
  std::uint64_t end;
  // In report order: by tile, then by sample.
  std::vector<ProfileWarning> warnings;
  // How suspect samples were laid out: counted or left out.
  SuspectSteps suspect_steps;
  // Every suspect sample in report order, whether counted or not.
  std::vector<SamplePosition> suspects;
  // Set when the tiles' first counters lie further apart than any tile runs.
  std::optional<UnsynchronisedTiles> unsynchronised;

  bool operator==(const ProfileTimeline&) const = default;
};

// Lays out `report` (borrowed for the call only). A tile starts at its first
// counter (a tile that never ran at the origin); each sample begins where the previous one ended plus the wrapping
// difference between that end and its own start counter (0 for a derived
// report), and lasts `sample_cycles`, or 0 cycles when it is suspect and
// `suspect` leaves it out. A backward gap is reported and counted as 0.
// Cannot fail: 2^32 - 1 cycles per sample cannot overflow 64 bits for any
// report that fits in memory.
[[nodiscard]] ProfileTimeline profile_timeline(const ProfileReport& report, TimeOrigin origin,
                                               SuspectSteps suspect = SuspectSteps::LeaveOut);

// The lines that belong above every figure drawn from `timeline` of
// `report` (both borrowed for the call): the suspect samples, "2 suspect
// steps left out (counter went backward on tile 3 step 7, ...);
// --include-suspect counts them", the tiles that never ran, "tile 5 left out
// of every figure: all its counters are 0", and the tiles not started together,
// "tile counters were not started together: tile 9 starts 4.2e9 cycles
// after tile 0", with the per-tile origin suggested. Empty when neither
// applies. Positions that do not fit `report` are named by position.
[[nodiscard]] std::vector<std::string> timeline_notes(const ProfileReport& report, const ProfileTimeline& timeline);

}  // namespace zor
