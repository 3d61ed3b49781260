/*
 * Compares two profile reports and shows what changed, as text tables, as JSON on standard output,
 * or as an HTML page, then turns the outcome into an exit status. run loads both reports and
 * builds one comparison with compare_profiles, which the page, the JSON and the text all read.
 * text assembles the tables through row_table, and row_table formats each cell with the small
 * helpers above it. A failed load or write returns 2 at once, and the --threshold check runs only
 * after the output is written, so a regression still gets its full report before exiting with 1.
 */
#include "command.hpp"
#include "number_option.hpp"
#include "text_table.hpp"

#include <zor/package/profile.hpp>
#include <zor/package/profile_compare.hpp>
#include <zor/package/profile_html.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>

namespace zorpkg {
namespace {

// What --by takes: a grouping's name. The run's own row is always shown.
std::vector<std::string> grouping_names() {
  // Copies the names of every comparison group, then drops the run group's name, so --by cannot
  // select the run table.
  auto names = zor::COMPARE_GROUP_NAMES.names();
  std::erase(names, zor::compare_group_name(zor::CompareGroup::Run));
  return names;
}

// Exit statuses a CI job acts on: slower than the threshold, or reports that
// could not be compared at all.
constexpr int EXIT_REGRESSED = 1;
// Kept apart from EXIT_REGRESSED, and both apart from EXIT_SUCCESS (0), so a job can tell a
// slowdown from a comparison that never happened.
constexpr int EXIT_NOT_COMPARED = 2;

struct ProfileDiffOptions {
  std::string base;
  std::string next;
  // Rows per table; 0 means every row.
  std::size_t top = 10;
  std::string by;
  // A name from COMPARE_ORDER_NAMES; define checks it against that list.
  std::string sort = "delta";
  // Left empty when --threshold is not given, and then run never returns EXIT_REGRESSED.
  std::optional<double> threshold;
  std::uint64_t min_cycles = zor::DEFAULT_MIN_CYCLES;
  bool json = false;
  bool include_suspect = false;
  // Where to write the comparison page; empty for none. When it is standard
  // output, nothing else is printed.
  std::string html;
};

// "+12.5 %", "-3.0 %", "added", "removed", or "" without a base.
std::string change_text(const zor::CompareRow& row) {
  // The added and removed checks come before the percentage, so a row missing from either run
  // never reaches delta_percent.
  if (!row.in_base) {
    return "added";
  }
  if (!row.in_new) {
    return "removed";
  }
  const auto percent = row.delta_percent();
  // The + flag always prints a sign, so 12.5 gives "+12.5 %" and 0 gives "+0.0 %"; when
  // delta_percent has no value the cell stays empty.
  return percent ? fmt::format("{:+.1f} %", *percent) : std::string();
}

std::string signed_grouped(std::int64_t delta) {
  // The magnitude is negated in unsigned arithmetic, so even INT64_MIN yields 9223372036854775808
  // without the signed overflow a plain negation would cause.
  const auto magnitude = delta < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(delta)
                                   : static_cast<std::uint64_t>(delta);
  // Only zero goes unsigned: -1500 becomes "-" followed by grouped(1500), and 0 becomes grouped(0)
  // alone.
  return (delta < 0 ? "-" : delta > 0 ? "+" : "") + grouped(magnitude);
}

// "1 cycle", "100 cycles".
std::string counted_cycles(std::uint64_t cycles) {
  // Only exactly 1 is singular, so 0 prints as "0 cycles".
  return fmt::format("{} cycle{}", grouped(cycles), cycles == 1 ? "" : "s");
}

// A phase's slowest tile in both runs: "3", or "3 -> 5" when it moved; "-"
// in a run without the phase.
std::string slowest_tiles(const zor::CompareRow& row) {
  const auto tile = [](std::optional<std::uint32_t> found) {
    return found ? std::to_string(*found) : std::string("-");
  };
  // Equal optionals, including both empty, print one value; base 3 and new 5 give "3 -> 5", and
  // base empty with new 5 gives "- -> 5".
  return row.base_slowest_tile == row.new_slowest_tile
             ? tile(row.new_slowest_tile)
             : fmt::format("{} -> {}", tile(row.base_slowest_tile), tile(row.new_slowest_tile));
}

// `rows` as a table; `with_group` names each row's group, and a table of
// phases shows each one's slowest tile, as the page does.
void row_table(std::string& out, std::string_view first_column, std::span<const zor::CompareRow> rows,
               bool with_group) {
  // The slowest-tile column comes from the column title, so a mixed table titled "" never gets it,
  // even when it holds phase rows.
  const bool phases = first_column == zor::compare_group_name(zor::CompareGroup::Phase);
  TextTable table{.columns = {{std::string(first_column), Align::Left},
                              {"base", Align::Right},
                              {"new", Align::Right},
                              {"delta", Align::Right},
                              {"delta %", Align::Right},
                              {"steps", Align::Right}},
                  .rows = {}};
  if (phases) {
    table.columns.push_back({"slowest tile", Align::Right});
  }
  for (const auto& row : rows) {
    const auto name = row.name.empty() ? std::string("(none)") : row.name;
    // In a mixed table each row's name is prefixed with its group name, except phase rows; steps
    // show a single count when both runs agree, otherwise "base -> new".
    table.rows.push_back(
        {with_group && row.group != zor::CompareGroup::Phase
             ? fmt::format("{} {}", zor::compare_group_name(row.group), name)
             : name,
         grouped(row.base_cycles), grouped(row.new_cycles), signed_grouped(row.delta()), change_text(row),
         row.base_steps == row.new_steps ? grouped(row.new_steps)
                                         : fmt::format("{} -> {}", grouped(row.base_steps), grouped(row.new_steps))});
    if (phases) {
      table.rows.back().push_back(slowest_tiles(row));
    }
  }
  table.render_to(out);
}

class ProfileDiffCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Compare two profile reports: the largest changes of all first, then what got slower by step kind, "
        "operation, kernel, tile and phase, and the run's elapsed, work and wait cycles. Each report is on its own "
        "time origin. Exits with 1 when --threshold is exceeded, 2 when the reports cannot be compared");
    command.add_option("BASE", options_.base, "Profile report of the baseline run")->required();
    command.add_option("NEW", options_.next, "Profile report of the run to compare with it")->required();
    // The option pointer is kept so that run can tell an explicit --top from the default of 10.
    top_option_ = add_unsigned_option(command, "--top", options_.top,
                                      "Rows per table, 0 for all; --json and --html hold every row unless this is given")
                      ->capture_default_str();
    // Only the groups from grouping_names are accepted, so the run table can never be picked here.
    command.add_option("--by", options_.by, "Show only the table by kind, operation, kernel, tile or phase")
        ->check(CLI::IsMember(grouping_names()));
    command
        .add_option("--sort", options_.sort,
                    "Rank rows by absolute change (delta, the default), by percentage of change (percent), by new "
                    "cycles (cycles) or by name")
        ->check(CLI::IsMember(zor::COMPARE_ORDER_NAMES.names()));
    command
        .add_option("--threshold", options_.threshold,
                    "Exit with 1 when the elapsed time or any row got slower by more than this many percent, "
                    "listing those rows first, the largest first (--top of them)")
        ->check(CLI::NonNegativeNumber);
    add_unsigned_option(command, "--min-cycles", options_.min_cycles,
                        "Changes of fewer cycles are noise: no row is slower or faster by them, and they make no "
                        "regression")
        ->capture_default_str();
    command.add_flag("--json", options_.json, "Print the comparison as JSON instead of tables");
    command.add_flag("--include-suspect", options_.include_suspect,
                     "Count steps whose counters went backward at their wrapping length");
    command.add_option("--html", options_.html,
                       "Also write one self-contained HTML page: the delta tables and both runs' timelines on one "
                       "time axis, a lane per tile and run");
  }

  void check() const override {
    // The two reports are the inputs; the outputs are standard output when --json is set and the
    // --html target, so the checker can see when both claim the same stream.
    check_standard_streams({options_.base, options_.next},
                           {options_.json ? std::string(STANDARD_STREAM) : std::string(), options_.html});
  }

  int run() override {
    // The base report is loaded and checked before the new one is read.
    auto base = load_profile_report(options_.base);
    if (!base) {
      fail(base.error());
      return EXIT_NOT_COMPARED;
    }
    auto next = load_profile_report(options_.next);
    if (!next) {
      fail(next.error());
      return EXIT_NOT_COMPARED;
    }
    const auto suspect = options_.include_suspect ? zor::SuspectSteps::Include : zor::SuspectSteps::LeaveOut;
    const auto comparison = zor::compare_profiles(*base, *next, suspect, options_.min_cycles);
    // These options carry --top as given and serve the text; the orders fall back to Delta and the
    // group to none when a name does not resolve.
    const zor::CompareJsonOptions json_options{
        .top = options_.top,
        .order = zor::compare_order_from_name(options_.sort).value_or(zor::CompareOrder::Delta),
        .group = zor::compare_group_from_name(options_.by),
        .threshold_percent = options_.threshold};
    // A page and a script get every row unless --top asks for fewer; the
    // text keeps to a screenful.
    auto complete = json_options;
    // count() is zero unless --top was typed, so without it the JSON and the page hold every row
    // while the text still stops at 10.
    complete.top = top_option_->count() > 0 ? options_.top : 0;
    // With no --html, shown starts out as success and the text or JSON below is still written.
    auto shown = options_.html.empty() ? zor::Result<void>{} : page(*base, *next, comparison, suspect, complete);
    // A page written to standard output replaces all other output, and a page that failed to write
    // skips the rest.
    if (shown && options_.html != STANDARD_STREAM) {
      shown = options_.json ? export_to(std::string(STANDARD_STREAM),
                                        [&](zor::ByteSink& sink) {
                                          return zor::write_comparison_json(comparison, complete, sink);
                                        })
                            : print(text(comparison, json_options));
    }
    if (!shown) {
      fail(shown.error());
      return EXIT_NOT_COMPARED;
    }
    // The regressions are worked out again from the comparison, whatever was printed; without
    // --threshold the exit status is EXIT_SUCCESS.
    const bool regressed = options_.threshold && !zor::regressions(comparison, *options_.threshold).empty();
    return regressed ? EXIT_REGRESSED : EXIT_SUCCESS;
  }

 private:
  // Writes the comparison page to --html; each run on its own time origin,
  // as the comparison lays them out.
  [[nodiscard]] zor::Result<void> page(const zor::ProfileReport& base, const zor::ProfileReport& next,
                                       const zor::ProfileComparison& comparison, zor::SuspectSteps suspect,
                                       const zor::CompareJsonOptions& json_options) const {
    // Both timelines use the shared origin of their own report, so each run starts from its own
    // earliest counter.
    const auto base_timeline = zor::profile_timeline(base, zor::TimeOrigin::Shared, suspect);
    const auto new_timeline = zor::profile_timeline(next, zor::TimeOrigin::Shared, suspect);
    const zor::ComparisonHtmlOptions html_options{.base_name = options_.base,
                                                  .new_name = options_.next,
                                                  .rows = json_options,
                                                  .highlighted = options_.top == 0 ? 10 : options_.top};
    return export_to(options_.html, [&](zor::ByteSink& sink) {
      return zor::write_comparison_html(base, base_timeline, next, new_timeline, comparison, html_options, sink);
    });
  }

  [[nodiscard]] std::string text(const zor::ProfileComparison& comparison,
                                 const zor::CompareJsonOptions& options) const {
    // The header lines and notes always come first, before any table.
    std::string out = fmt::format("Base: {}\nNew:  {}\n", options_.base, options_.next);
    for (const auto& note : comparison.base_notes) {
      out += "note (base): " + note + "\n";
    }
    for (const auto& note : comparison.new_notes) {
      out += "note (new): " + note + "\n";
    }
    // The regression block appears only when a threshold was given; its rows are capped at --top,
    // and the title reads like "3 of 12" when some are cut.
    if (options.threshold_percent) {
      const auto found = zor::regressions(comparison, *options.threshold_percent);
      const auto shown = first_rows(found, options_.top);
      out += found.empty() ? fmt::format("No regressions above {} %\n", *options.threshold_percent)
                           : fmt::format("Regressions above {} % ({}{})\n", *options.threshold_percent,
                                         shown.size() < found.size() ? grouped(shown.size()) + " of " : "",
                                         grouped(found.size()));
      if (!found.empty()) {
        row_table(out, "", shown, true);
      }
      out += "\n";
    }
    // The largest changes honour --by but not --sort: this table is always ranked by significance,
    // as its title says.
    const auto changes = zor::largest_changes(comparison, options.group);
    if (changes.empty()) {
      // With nothing beyond noise the limit is still printed, for example "No changes beyond noise
      // (1,000 cycles)".
      out += fmt::format("No changes beyond noise ({})\n", counted_cycles(comparison.min_cycles));
    } else {
      const auto shown = first_rows(changes, options_.top);
      out += table_title("Largest changes", shown.size(), changes.size(), "significance");
      row_table(out, "", shown, true);
    }
    out += "\n";
    // The run table is printed whatever --by and --top say, and the counts of appeared and
    // vanished steps follow it.
    row_table(out, "run", comparison.run, false);
    out += fmt::format("steps: {} appeared, {} vanished\n", grouped(comparison.steps_appeared),
                       grouped(comparison.steps_vanished));
    // The group tables keep this fixed order; with --by set, every other group is skipped.
    for (const auto group : {zor::CompareGroup::Kind, zor::CompareGroup::Operation, zor::CompareGroup::Kernel,
                             zor::CompareGroup::Tile, zor::CompareGroup::Phase}) {
      if (options.group && *options.group != group) {
        continue;
      }
      const auto rows = zor::group_rows(comparison, group, options.order);
      const auto shown = first_rows(rows, options_.top);
      const auto name = zor::compare_group_name(group);
      // Each title names the --sort order in use and, through table_title, how many of the rows
      // are shown.
      out += "\n" + table_title(fmt::format("By {}", name), shown.size(), rows.size(), options_.sort);
      row_table(out, name, shown, false);
    }
    return out;
  }

  ProfileDiffOptions options_;
  // Whether --top was given, which the JSON form asks.
  const CLI::Option* top_option_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> make_profile_diff_command() { return std::make_unique<ProfileDiffCommand>(); }

}  // namespace zorpkg
