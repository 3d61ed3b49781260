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
[[nodiscard]] std::optional<CompareGroup> compare_group_from_name(std::string_view name) noexcept;

// One figure in both runs. The cycles are those the summary ranks by: a
// kind's, operation's or kernel's steps' cycles, a tile's work cycles, a
// phase's slowest tile's work, and for the run its elapsed, work and wait
// cycles.
struct CompareRow {
  CompareGroup group;
  // The kind, operation or kernel; the tile number; "phase P" or "epoch E
  // phase P" (for an epoch other than 0); "elapsed", "work" or "wait".
  std::string name;
  // Whether the row exists in each run: a row of one run only was added or
  // removed.
  bool in_base;
  bool in_new;
  std::uint64_t base_steps;
  std::uint64_t new_steps;
  std::uint64_t base_cycles;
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

struct ProfileComparison {
  std::uint64_t base_clock_hz;
  std::uint64_t new_clock_hz;
  // elapsed, work and wait, in this order.
  std::vector<CompareRow> run;
  // Every kind, operation, kernel, tile and phase row, grouped in that
  // order, each group by decreasing absolute change, then name.
  std::vector<CompareRow> rows;
  // Steps (a tile's step of one local index) present in one run only.
  std::uint64_t steps_appeared;
  std::uint64_t steps_vanished;
  // The notes of each run's timeline (timeline_notes).
  std::vector<std::string> base_notes;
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
[[nodiscard]] std::optional<CompareOrder> compare_order_from_name(std::string_view name) noexcept;
void sort_compare_rows(std::vector<CompareRow>& rows, CompareOrder order);

// The rows of `comparison` slower than `threshold_percent` (run rows first,
// then the groups), each group by decreasing percentage.
[[nodiscard]] std::vector<CompareRow> regressions(const ProfileComparison& comparison, double threshold_percent);

struct CompareJsonOptions {
  // Rows per group; 0 for all.
  std::size_t top = 0;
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
