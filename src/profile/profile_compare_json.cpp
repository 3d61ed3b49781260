// The JSON form of a comparison of two runs, streamed.
#include <zor/package/profile_compare.hpp>

#include "base/text_output.hpp"

#include <algorithm>
#include <span>

namespace zor {
namespace {

// The first `top` of `rows`, all for 0.
std::span<const CompareRow> top_rows(const std::vector<CompareRow>& rows, std::size_t top) {
  // The min keeps `first` inside the vector: 5 rows with top 3 give 3, and with top 9 give all 5.
  // The span only views the vector, so each caller uses it within the full expression that made
  // the vector.
  return std::span<const CompareRow>(rows).first(top == 0 ? rows.size() : std::min(top, rows.size()));
}

// Writes a comparison as one JSON object. `first_` carries the comma state across the rows of one
// array and starts true only at construction, so an instance serves a single `write`.
class ComparisonJson {
 public:
  explicit ComparisonJson(TextOutput& out) : out_(out) {}

  // Keys come in a fixed order: both sides, the counts, the largest changes, the rows, and then
  // the threshold keys. The threshold keys appear only when a threshold is set, and the page
  // script detects them by the presence of `regressions`.
  void write(const ProfileComparison& comparison, const CompareJsonOptions& options) {
    // Must be set before any row is written, because each row's status depends on it.
    min_cycles_ = comparison.min_cycles;
    out_.text("{");
    // The member pointer picks which side's cycles each run row shows, so one function writes both
    // sides.
    run_side("base", comparison.base_clock_hz, comparison.run, &CompareRow::base_cycles, comparison.base_notes);
    out_.text(",");
    run_side("new", comparison.new_clock_hz, comparison.run, &CompareRow::new_cycles, comparison.new_notes);
    out_.format(",\"min_cycles\":{},\"steps_appeared\":{},\"steps_vanished\":{},\"largest_changes\":[",
                comparison.min_cycles, comparison.steps_appeared, comparison.steps_vanished);
    rows(top_rows(largest_changes(comparison, options.group), options.top));
    out_.text("],\"rows\":[");
    // Reset so the first element of the rows array gets no leading comma.
    first_ = true;
    for (const auto& row : comparison.run) {
      this->row(row);
    }
    // Each group is cut to `top` on its own, so top 5 yields up to 5 rows per group; the run rows
    // above are never cut.
    for (const auto group : {CompareGroup::Kind, CompareGroup::Operation, CompareGroup::Kernel, CompareGroup::Tile,
                             CompareGroup::Phase}) {
      if (options.group && *options.group != group) {
        continue;
      }
      rows(top_rows(group_rows(comparison, group, options.order), options.top));
    }
    out_.text("]");
    if (options.threshold_percent) {
      // `regressed` comes from the full list, before `top` shortens it.
      const auto found = regressions(comparison, *options.threshold_percent);
      out_.format(",\"threshold_percent\":{},\"regressed\":{},\"regressions\":[", *options.threshold_percent,
                  !found.empty());
      first_ = true;
      rows(top_rows(found, options.top));
      out_.text("]");
    }
    out_.text("}\n");
  }

 private:
  void run_side(std::string_view side, std::uint64_t clock_hz, const std::vector<CompareRow>& run,
                std::uint64_t CompareRow::*cycles, const std::vector<std::string>& notes) {
    out_.format("\"{}\":{{\"clock_hz\":{}", side, clock_hz);
    for (const auto& row : run) {
      out_.format(",\"{}_cycles\":{}", row.name, row.*cycles);
    }
    out_.text(",\"notes\":[");
    for (std::size_t index = 0; index < notes.size(); ++index) {
      out_.text(index == 0 ? "" : ",");
      out_.json_string(notes[index]);
    }
    out_.text("]}");
  }

  // Phase rows always carry both keys, with null when there is no tile, which the page shows as a
  // dash.
  void optional_number(std::string_view key, std::optional<std::uint32_t> number) {
    if (number) {
      out_.format(",\"{}\":{}", key, *number);
    } else {
      out_.format(",\"{}\":null", key);
    }
  }

  void rows(std::span<const CompareRow> rows) {
    for (const auto& row : rows) {
      this->row(row);
    }
  }

  void row(const CompareRow& row) {
    out_.text(first_ ? "{\"group\":" : ",{\"group\":");
    first_ = false;
    out_.json_string(compare_group_name(row.group));
    out_.text(",\"name\":");
    out_.json_string(row.name);
    out_.format(",\"base_steps\":{},\"new_steps\":{},\"base_cycles\":{},\"new_cycles\":{},\"delta_cycles\":{}",
                row.base_steps, row.new_steps, row.base_cycles, row.new_cycles, row.delta());
    if (const auto percent = row.delta_percent()) {
      out_.format(",\"delta_percent\":{}", *percent);
    } else {
      out_.text(",\"delta_percent\":null");
    }
    if (row.group == CompareGroup::Phase) {
      optional_number("base_slowest_tile", row.base_slowest_tile);
      optional_number("new_slowest_tile", row.new_slowest_tile);
    }
    out_.text(",\"status\":");
    out_.json_string(row.status(min_cycles_));
    out_.text("}");
  }

  TextOutput& out_;
  std::uint64_t min_cycles_ = 0;
  bool first_ = true;
};

}  // namespace

Result<void> write_comparison_json(const ProfileComparison& comparison, const CompareJsonOptions& options,
                                   ByteSink& sink) {
  TextOutput out(sink);
  ComparisonJson(out).write(comparison, options);
  return out.finish();
}

}  // namespace zor
