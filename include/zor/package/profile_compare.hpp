// Two profile reports of runs side by side: what got slower, by step kind,
// operation, kernel, tile and phase, and for the run as a whole.
#pragma once

#include <zor/package/enum_names.hpp>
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

// The groups' names, as --by and the JSON give them.
inline constexpr auto COMPARE_GROUP_NAMES = name_table<CompareGroup>({
    {CompareGroup::Run, "run"},
    {CompareGroup::Kind, "kind"},
    {CompareGroup::Operation, "operation"},
    {CompareGroup::Kernel, "kernel"},
    {CompareGroup::Tile, "tile"},
    {CompareGroup::Phase, "phase"},
});
// "run", "kind", "operation", "kernel", "tile" or "phase".
[[nodiscard]] constexpr std::string_view compare_group_name(CompareGroup group) noexcept {
  return COMPARE_GROUP_NAMES.name(group);
}
// Parses one of those names; nullopt for any other text.
[[nodiscard]] constexpr std::optional<CompareGroup> compare_group_from_name(std::string_view name) noexcept {
  return COMPARE_GROUP_NAMES.from_name(name);
}

// Changes of fewer cycles than this are noise unless the caller says
// otherwise (see CompareRow::changed).
inline constexpr std::uint64_t DEFAULT_MIN_CYCLES = 100;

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
  // For a phase, the tile with the most work in it in the base run; unset
  // for other rows or when the phase is not in the base run.
  std::optional<std::uint32_t> base_slowest_tile;
  // For a phase, that tile in the new run.
  std::optional<std::uint32_t> new_slowest_tile;

  // new - base, as a signed count (saturating at the int64 range).
  [[nodiscard]] std::int64_t delta() const noexcept;
  // The change relative to base, in percent; nullopt when base is 0 (a row
  // that was added, or one of no cycles).
  [[nodiscard]] std::optional<double> delta_percent() const noexcept;
  // Whether the row changed beyond noise: it was added or removed, or its
  // cycles moved by at least `min_cycles` (and at least 1) and by a
  // percentage that shows at one decimal (0.05 % or more).
  [[nodiscard]] bool changed(std::uint64_t min_cycles) const noexcept;
  // "added", "removed", "slower" or "faster" when it changed beyond
  // `min_cycles`, "same" otherwise.
  [[nodiscard]] std::string_view status(std::uint64_t min_cycles) const noexcept;
  // Slower by more than `threshold_percent` and beyond noise: only a row
  // with a percentage.
  [[nodiscard]] bool regressed(double threshold_percent, std::uint64_t min_cycles) const noexcept;
  // How much the change matters: the absolute change weighted by the square
  // root of the relative one (capped at 100 %, and 100 % for a row of one
  // run only), so that a large share of a small figure and a small share of
  // a large one both rank.
  [[nodiscard]] double significance() const noexcept;

  bool operator==(const CompareRow&) const = default;
};

// How two runs' profiles differ, figure by figure (see compare_profiles).
struct ProfileComparison {
  // The base report's clock rate in hertz.
  std::uint64_t base_clock_hz;
  // The new report's clock rate in hertz.
  std::uint64_t new_clock_hz;
  // Changes of fewer cycles are noise: no row is slower or faster by them.
  std::uint64_t min_cycles;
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
// Changes of fewer than `min_cycles` cycles are noise. Cannot fail.
[[nodiscard]] ProfileComparison compare_profiles(const ProfileReport& base, const ProfileReport& next,
                                                 SuspectSteps suspect = SuspectSteps::LeaveOut,
                                                 std::uint64_t min_cycles = DEFAULT_MIN_CYCLES);

// How rows are ranked within a group: by absolute change (descending), by
// percentage of change (descending; rows without one last), by new cycles
// (descending), or by name.
enum class CompareOrder : std::uint8_t { Delta, Percent, Cycles, Name };
// The orders' names, as --sort takes them.
inline constexpr auto COMPARE_ORDER_NAMES = name_table<CompareOrder>({
    {CompareOrder::Delta, "delta"},
    {CompareOrder::Percent, "percent"},
    {CompareOrder::Cycles, "cycles"},
    {CompareOrder::Name, "name"},
});
// Parses "delta", "percent", "cycles" or "name"; nullopt for any other text.
[[nodiscard]] constexpr std::optional<CompareOrder> compare_order_from_name(std::string_view name) noexcept {
  return COMPARE_ORDER_NAMES.from_name(name);
}
// Sorts `rows` in `order` (see CompareOrder), ties by name in natural order
// ("op2" before "op10", tile 9 before tile 10, phases by epoch and phase).
void sort_compare_rows(std::vector<CompareRow>& rows, CompareOrder order);
// The rows of `group` in `comparison` (its run rows for Run), in `order`.
[[nodiscard]] std::vector<CompareRow> group_rows(const ProfileComparison& comparison, CompareGroup group,
                                                 CompareOrder order);

// The rows of every group (kind, operation, kernel, tile and phase), or of
// `group` alone, that changed beyond noise, the most significant first (see
// CompareRow::significance), then by absolute change, group and name.
[[nodiscard]] std::vector<CompareRow> largest_changes(const ProfileComparison& comparison,
                                                      std::optional<CompareGroup> group = std::nullopt);

// The rows of `comparison` slower than `threshold_percent` beyond noise: the
// run's first, then those of every group by decreasing percentage, then by
// absolute change, group and name.
[[nodiscard]] std::vector<CompareRow> regressions(const ProfileComparison& comparison, double threshold_percent);

// What the JSON form of a comparison holds beyond the run's rows.
struct CompareJsonOptions {
  // Rows per group, and of the largest changes and the regressions; 0 for
  // all.
  std::size_t top = 0;
  // How each group's rows are ranked before `top` cuts them.
  CompareOrder order = CompareOrder::Delta;
  // Only this group's rows (besides the run's); all when unset.
  std::optional<CompareGroup> group;
  // Lists the regressions above it and says whether any.
  std::optional<double> threshold_percent;
};

// Streams `comparison` as one JSON object: "base" and "new" figures,
// "min_cycles", "steps_appeared", "steps_vanished", the notes,
// "largest_changes" and "rows" (the run's first) each with group, name,
// steps, cycles, "delta_cycles", "delta_percent" (null without a base),
// for a phase "base_slowest_tile" and "new_slowest_tile" (null where it is
// missing), and "status" ("same", "slower", "faster", "added", "removed"),
// and with a
// threshold "threshold_percent", "regressed" (whether any row regressed)
// and "regressions". Fails only with the sink's error.
[[nodiscard]] Result<void> write_comparison_json(const ProfileComparison& comparison,
                                                 const CompareJsonOptions& options, ByteSink& sink);

}  // namespace zor
