// The JSON form of a comparison of two runs, streamed.
#include <zor/package/profile_compare.hpp>

#include "base/text_output.hpp"

#include <algorithm>
#include <span>

namespace zor {
namespace {

std::string_view row_status(const CompareRow& row) {
  if (!row.in_base) {
    return "added";
  }
  if (!row.in_new) {
    return "removed";
  }
  const auto delta = row.delta();
  return delta > 0 ? "slower" : delta < 0 ? "faster" : "same";
}

class ComparisonJson {
 public:
  explicit ComparisonJson(TextOutput& out) : out_(out) {}

  void write(const ProfileComparison& comparison, const CompareJsonOptions& options) {
    out_.text("{");
    run_side("base", comparison.base_clock_hz, comparison.run, &CompareRow::base_cycles, comparison.base_notes);
    out_.text(",");
    run_side("new", comparison.new_clock_hz, comparison.run, &CompareRow::new_cycles, comparison.new_notes);
    out_.format(",\"steps_appeared\":{},\"steps_vanished\":{},\"rows\":[", comparison.steps_appeared,
                comparison.steps_vanished);
    for (const auto& row : comparison.run) {
      this->row(row);
    }
    for (const auto group : {CompareGroup::Kind, CompareGroup::Operation, CompareGroup::Kernel, CompareGroup::Tile,
                             CompareGroup::Phase}) {
      if (options.group && *options.group != group) {
        continue;
      }
      const auto rows = group_rows(comparison, group, options.order);
      const auto shown = options.top == 0 ? rows.size() : std::min(options.top, rows.size());
      for (const auto& row : std::span<const CompareRow>(rows).first(shown)) {
        this->row(row);
      }
    }
    out_.text("]");
    if (options.threshold_percent) {
      const auto found = regressions(comparison, *options.threshold_percent);
      out_.format(",\"threshold_percent\":{},\"regressed\":{},\"regressions\":[", *options.threshold_percent,
                  !found.empty());
      first_ = true;
      for (const auto& row : found) {
        this->row(row);
      }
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
    out_.text(",\"status\":");
    out_.json_string(row_status(row));
    out_.text("}");
  }

  TextOutput& out_;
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
