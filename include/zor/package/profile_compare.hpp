// Two profile reports of runs side by side: what got slower, by step kind,
// operation, kernel, tile and phase, and for the run as a whole.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/model.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

// What a row of a comparison groups.
enum class CompareGroup : std::uint8_t { Run, Kind, Operation, Kernel, Tile, Phase };

// "run", "kind", "operation", "kernel", "tile" or "phase".
[[nodiscard]] std::string_view compare_group_name(CompareGroup group) noexcept;
// Parses one of those names; nullopt for any other text.
[[nodiscard]] std::optional<CompareGroup> compare_group_from_name(std::string_view name) noexcept;

// One figure in both runs. The cycles are those the summary ranks by: a
// kind's, operation's or kernel's steps' cycles, a tile's work cycles, a
// phase's slowest tile's work, and for the run its elapsed, work and wait
// cycles.
struct CompareRow {
  // What the row groups.
  CompareGroup group;
  // The kind, operation or kernel; the tile number; "phase P" or "epoch E
  // phase P" (for an epoch other than 0); "elapsed", "work" or "wait".
  std::string name;
  // Whether the row exists in the base run: a row of one run only was added
  // or removed.
  bool in_base;
  // Whether the row exists in the new run.
  bool in_new;
  // Steps of the row in the base run; 0 when it is not there.
  std::uint64_t base_steps;
  // Steps of the row in the new run; 0 when it is not there.
  std::uint64_t new_steps;
  // Cycles of the row in the base run (see above); 0 when it is not there.
  std::uint64_t base_cycles;
  // Cycles of the row in the new run; 0 when it is not there.
  std::uint64_t new_cycles;

  // new - base, as a signed count (saturating at the int64 range).
  [[nodiscard]] std::int64_t delta() const noexcept;
  // The change relative to base, in percent; nullopt when base is 0 (a row
  // that was added, or one of no cycles).
  [[nodiscard]] std::optional<double> delta_percent() const noexcept;
  // Slower by more than `threshold_percent`: only a row with a percentage.
  [[nodiscard]] bool regressed(double threshold_percent) const noexcept;

  bool operator==(const CompareRow&) const = default;
};

// How two runs' profiles differ, figure by figure (see compare_profiles).
struct ProfileComparison {
  // The base report's clock rate in hertz.
  std::uint64_t base_clock_hz;
  // The new report's clock rate in hertz.
  std::uint64_t new_clock_hz;
  // elapsed, work and wait, in this order.
  std::vector<CompareRow> run;
  // Every kind, operation, kernel, tile and phase row, grouped in that
  // order, each group by decreasing absolute change, then name.
  std::vector<CompareRow> rows;
  // Steps (a tile's step of one local index) present in the new run only.
  std::uint64_t steps_appeared;
  // Steps present in the base run only.
  std::uint64_t steps_vanished;
  // The notes of the base run's timeline (timeline_notes).
  std::vector<std::string> base_notes;
  // The notes of the new run's timeline.
  std::vector<std::string> new_notes;

  bool operator==(const ProfileComparison&) const = default;
};

// Compares `base` and `next` (both borrowed for the call). Each run is laid
// out on its own shared origin, so runs that differ only by where their
// counters started compare equal; `suspect` applies to both. Reports of
// different programs compare too: what one lacks is added or removed.
// Cannot fail.
[[nodiscard]] ProfileComparison compare_profiles(const ProfileReport& base, const ProfileReport& next,
                                                 SuspectSteps suspect = SuspectSteps::LeaveOut);

// How rows are ranked within a group: by absolute change (descending), by
// percentage of change (descending; rows without one last), by new cycles
// (descending), or by name.
enum class CompareOrder : std::uint8_t { Delta, Percent, Cycles, Name };
// Parses "delta", "percent", "cycles" or "name"; nullopt for any other text.
[[nodiscard]] std::optional<CompareOrder> compare_order_from_name(std::string_view name) noexcept;
// Sorts `rows` in `order` (see CompareOrder), ties by name; the sort is stable.
void sort_compare_rows(std::vector<CompareRow>& rows, CompareOrder order);
// The rows of `group` in `comparison` (its run rows for Run), in `order`.
[[nodiscard]] std::vector<CompareRow> group_rows(const ProfileComparison& comparison, CompareGroup group,
                                                 CompareOrder order);

// The rows of `comparison` slower than `threshold_percent` (run rows first,
// then the groups), each group by decreasing percentage.
[[nodiscard]] std::vector<CompareRow> regressions(const ProfileComparison& comparison, double threshold_percent);

// What the JSON form of a comparison holds beyond the run's rows.
struct CompareJsonOptions {
  // Rows per group; 0 for all.
  std::size_t top = 0;
  // How each group's rows are ranked before `top` cuts them.
  CompareOrder order = CompareOrder::Delta;
  // Only this group's rows (besides the run's); all when unset.
  std::optional<CompareGroup> group;
  // Lists the regressions above it and says whether any.
  std::optional<double> threshold_percent;
};

// Streams `comparison` as one JSON object: "base" and "new" figures,
// "steps_appeared", "steps_vanished", the notes, "rows" (the run's first)
// each with group, name, steps, cycles, "delta_cycles", "delta_percent"
// (null without a base) and "status" ("same", "slower", "faster", "added",
// "removed"), and with a threshold "threshold_percent", "regressed" and
// "regressions". Fails only with the sink's error.
[[nodiscard]] Result<void> write_comparison_json(const ProfileComparison& comparison,
                                                 const CompareJsonOptions& options, ByteSink& sink);

}  // namespace zor
