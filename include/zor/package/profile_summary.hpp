// Report-wide figures of a profile: where the cycles went by step kind,
// operation, kernel and tile, and how evenly the tiles are loaded.
#pragma once

#include <zor/package/enum_names.hpp>
#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/model.hpp>
#include <zor/package/profile_timeline.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

// The steps that share one kind, operation or kernel.
struct StepGroup {
  // The kind's name, or the operation or kernel text (possibly empty).
  std::string name;
  // Steps in the group.
  std::uint64_t steps;
  // Sum of their cycles.
  std::uint64_t cycles;
  // Cycles of the longest of them.
  std::uint64_t max_cycles;

  // Cycles per step; 0 without steps.
  [[nodiscard]] double mean_cycles() const noexcept;

  bool operator==(const StepGroup&) const = default;
};

// Kinds that do the program's work, and those that wait for other tiles.
[[nodiscard]] constexpr bool is_work(ProfileStepKind kind) noexcept {
  return kind == ProfileStepKind::Compute || kind == ProfileStepKind::Exchange;
}

// One tile's load. Suspect steps left out by the timeline, and the steps of a
// tile that never ran (tile_never_ran), count for none of the figures of a
// summary.
struct TileLoad {
  // The tile's number.
  std::uint32_t physical_tile;
  // Steps counted (suspect steps left out are not).
  std::uint64_t steps;
  // All its steps' cycles.
  std::uint64_t cycles;
  // Cycles of every step not Idle.
  std::uint64_t busy_cycles;
  // Cycles in Compute and Exchange: its work.
  std::uint64_t work_cycles;
  // Cycles in Synchronization and Idle: waiting for other tiles.
  std::uint64_t wait_cycles;
  // Its longest step.
  std::uint64_t max_cycles;
  // Where its first step starts, in cycles after the timeline's origin.
  std::uint64_t start;
  // Where its last step ends, in cycles after the timeline's origin.
  std::uint64_t end;
  // How many of the timeline's warnings concern this tile.
  std::uint64_t warnings;

  bool operator==(const TileLoad&) const = default;
};

// Work cycles per profiled tile (tiles with at least one step): waiting
// for another tile is no load.
struct LoadBalance {
  // The least work of a profiled tile; 0 without any.
  std::uint64_t min_work;
  // The lower median for an even number of tiles.
  std::uint64_t median_work;
  // The most work of any tile.
  std::uint64_t max_work;
  // Work cycles per profiled tile.
  double mean_work;
  // max over mean: 1 for a perfectly even load; 0 when nothing worked.
  double imbalance;

  bool operator==(const LoadBalance&) const = default;
};

// The steps of one phase of one epoch across all tiles, and the tile that
// holds the others up: the one with the most work in it.
struct PhaseLoad {
  // The epoch, as the steps carry it.
  std::uint32_t epoch;
  // The phase within the epoch.
  std::uint32_t phase;
  // Steps of all tiles in the phase.
  std::uint64_t steps;
  // Sum of their cycles.
  std::uint64_t cycles;
  // Their cycles in Compute and Exchange.
  std::uint64_t work_cycles;
  // Their cycles in Synchronization and Idle.
  std::uint64_t wait_cycles;
  // Tiles with steps in the phase.
  std::uint64_t tiles;
  // The first tile (in report order) with the most work in the phase, and
  // that work.
  std::size_t slowest_tile_index;
  // That tile's number.
  std::uint32_t slowest_tile;
  // That tile's work cycles in the phase.
  std::uint64_t slowest_work;
  // What the slowest tile makes the others wait: over the other tiles of
  // the phase, the sum of how much less work each did.
  std::uint64_t imposed_wait;

  bool operator==(const PhaseLoad&) const = default;
};

// The figures of one profile report: totals, step groups, per-tile and
// per-phase loads, and what looked wrong in the counters. Cycles are counter
// cycles; cycles_to_seconds turns them into time.
struct ProfileSummary {
  // The report's clock rate in hertz; 0 gives no seconds.
  std::uint64_t clock_hz;
  // The time origin the timeline was laid out with.
  TimeOrigin origin;
  // Tiles in the report.
  std::uint64_t tiles;
  // Tiles with at least one sample.
  std::uint64_t tiles_profiled;
  // Steps counted in the figures, the sum of the tiles' steps: every sample
  // of every tile that ran, less the suspect ones when they are left out.
  std::uint64_t steps;
  // Sum of every counted step's cycles over all tiles.
  std::uint64_t total_cycles;
  // Sum of every step's cycles but Idle's.
  std::uint64_t busy_cycles;
  // Sum of the tiles' work cycles.
  std::uint64_t work_cycles;
  // Sum of the tiles' wait cycles.
  std::uint64_t wait_cycles;
  // From the timeline's origin to the latest end of any tile.
  std::uint64_t elapsed_cycles;
  // Suspect steps (sample_suspect), counted or not.
  std::uint64_t suspect_steps;
  // Whether the figures count the suspect steps (Include) or not.
  SuspectSteps suspect;
  // Groups in order of decreasing cycles (then name); kinds that no step has
  // are left out.
  std::vector<StepGroup> by_kind;
  // Steps grouped by operation text, in the same order.
  std::vector<StepGroup> by_operation;
  // Steps grouped by kernel text, in the same order.
  std::vector<StepGroup> by_kernel;
  // Report order.
  std::vector<TileLoad> by_tile;
  // In order of epoch, then phase.
  std::vector<PhaseLoad> by_phase;
  // How evenly the work is spread over the profiled tiles.
  LoadBalance balance;
  // What belongs above the figures (timeline_notes).
  std::vector<std::string> notes;
  // The timeline's warnings, in report order.
  std::vector<ProfileWarning> warnings;

  bool operator==(const ProfileSummary&) const = default;
};

// Summarises `report` laid out as `timeline`; both are borrowed for the call
// only. A timeline made from another report is not used: the report is laid
// out anew with the timeline's origin.
[[nodiscard]] ProfileSummary summarize_profile(const ProfileReport& report, const ProfileTimeline& timeline);

// How step groups and tiles are ranked; each order is descending except
// Name (ascending). Ties keep the order of decreasing cycles, then name;
// names sort in natural order ("op2" before "op10").
enum class SummaryOrder : std::uint8_t { Cycles, Steps, Mean, Max, Name };

// The orders' names, as options and arguments take them.
inline constexpr auto SUMMARY_ORDER_NAMES = name_table<SummaryOrder>({
    {SummaryOrder::Cycles, "cycles"},
    {SummaryOrder::Steps, "steps"},
    {SummaryOrder::Mean, "mean"},
    {SummaryOrder::Max, "max"},
    {SummaryOrder::Name, "name"},
});

// Parses "cycles", "steps", "mean", "max" or "name".
[[nodiscard]] constexpr std::optional<SummaryOrder> summary_order_from_name(std::string_view name) noexcept {
  return SUMMARY_ORDER_NAMES.from_name(name);
}

// Groups rank by cycles, steps, cycles per step, longest step or name.
void sort_step_groups(std::vector<StepGroup>& groups, SummaryOrder order);
// Tiles rank by work cycles for Cycles, by longest step for Max, by cycles
// per step for Mean and by tile number for Name.
void sort_tile_loads(std::vector<TileLoad>& tiles, SummaryOrder order);
// Phases rank by the slowest tile's work for Cycles (then by the wait it
// imposes), by steps, by cycles per step for Mean, by the wait imposed for
// Max and by epoch and phase for Name.
void sort_phase_loads(std::vector<PhaseLoad>& phases, SummaryOrder order);

// `cycles` as seconds at `clock_hz`; 0 when the clock rate is 0.
[[nodiscard]] double cycles_to_seconds(std::uint64_t cycles, std::uint64_t clock_hz) noexcept;

// What the JSON form of a summary holds beyond the report-wide figures.
struct SummaryJsonOptions {
  // Rows per group list (kind, operation, kernel, slowest tiles); 0 for all.
  std::size_t top = 0;
  // How the rows of each list are ranked before `top` cuts them.
  SummaryOrder order = SummaryOrder::Cycles;
  // Every tile's load, in report order.
  bool tiles = false;
  // The samples of these tiles (by position in the report) with their raw
  // counters and timeline positions.
  std::vector<std::size_t> sample_tiles;
};

// Streams `summary` of `report` as one JSON object into `sink`: the figures,
// the groups, the load balance with the slowest tiles, every warning with
// its message, and what `options` asks for. Cycles are integers and times
// seconds. Fails before writing anything with Invalid "profile timeline or
// summary was not made from this report" when the timeline, the summary or
// a tile position in `options` does not fit `report`, or with the sink's
// error, having written part of the object.
[[nodiscard]] Result<void> write_summary_json(const ProfileReport& report, const ProfileTimeline& timeline,
                                              const ProfileSummary& summary, const SummaryJsonOptions& options,
                                              ByteSink& sink);

}  // namespace zor
