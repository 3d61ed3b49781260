/*
 * Builds the text that profile-show prints from a report, its timeline and its summary. TextWriter
 * holds references to all three and to the options, and appends every section to one string. With
 * the summary on, that means the run figures, the grouping tables, the tile load, the phases and
 * the warnings; then the full tile table if asked for; then one step table per tile asked for.
 * Every section after the run figures opens with a newline, so sections stand a blank line apart.
 * Row limits come from options.top through first_rows. write() moves the string out, so each
 * writer is used once.
 */
#include "profile_text.hpp"

#include "text_table.hpp"

#include <zor/package/fields.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

namespace zorpkg {
namespace {

// Cycles, and any value not listed, falls out of the switch to "cycles".
std::string_view order_name(zor::SummaryOrder order) {
  switch (order) {
    case zor::SummaryOrder::Steps:
      return "steps";
    case zor::SummaryOrder::Mean:
      return "mean";
    case zor::SummaryOrder::Max:
      return "max";
    case zor::SummaryOrder::Name:
      return "name";
    case zor::SummaryOrder::Cycles:
      break;
  }
  return "cycles";
}

// "1 tile", "1,472 tiles".
std::string counted(std::uint64_t count, std::string_view noun) {
  // Only a count of exactly 1 drops the plural, so 0 gives "0 tiles".
  return fmt::format("{} {}{}", grouped(count), noun, count == 1 ? "" : "s");
}

// A sum of cycles at a glance: "6,635", "2.1 M", "4.2 G".
std::string rough(std::uint64_t cycles) {
  constexpr double MEGA = 1e6;
  constexpr double GIGA = 1e9;
  const auto value = static_cast<double>(cycles);
  // Below a million the exact grouped figure is shown; 2,100,000 gives "2.1 M" and 4,200,000,000
  // gives "4.2 G".
  if (value < MEGA) {
    return grouped(cycles);
  }
  return value < GIGA ? fmt::format("{:.1f} M", value / MEGA) : fmt::format("{:.1f} G", value / GIGA);
}


// Writes one report's text. The report, timeline, summary and options are held by reference and
// must outlive the writer.
class TextWriter {
 public:
  TextWriter(const zor::ProfileReport& report, const zor::ProfileTimeline& timeline,
             const zor::ProfileSummary& summary, const ProfileTextOptions& options)
      : report_(report), timeline_(timeline), summary_(summary), options_(options) {}

  std::string write() {
    if (options_.summary) {
      summary();
    }
    if (options_.tiles) {
      out_ += "\nTiles\n";
      tile_table(summary_.by_tile);
    }
    // Each entry is a report position; steps() reaches the tile with at(), which throws
    // std::out_of_range for a position past the end.
    for (const auto tile : options_.step_tiles) {
      steps(tile);
    }
    // Without the summary, the detail starts the text.
    if (!options_.summary && out_.starts_with('\n')) {
      out_.erase(0, 1);
    }
    return std::move(out_);
  }

 private:
  void summary() {
    run_figures();
    // With All every table is shown; otherwise only the one matching the group asked for. Warnings
    // are shown either way.
    const auto show = [&](SummaryGroups groups) {
      return options_.groups == SummaryGroups::All || options_.groups == groups;
    };
    if (show(SummaryGroups::Kind)) {
      groups("By kind", "kind", summary_.by_kind);
    }
    if (show(SummaryGroups::Operation)) {
      groups("By operation", "operation", summary_.by_operation);
    }
    if (show(SummaryGroups::Kernel)) {
      groups("By kernel", "kernel", summary_.by_kernel);
    }
    if (show(SummaryGroups::Tile)) {
      load_balance();
    }
    if (show(SummaryGroups::Phase)) {
      phases();
    }
    warnings();
  }

  [[nodiscard]] std::string time(std::uint64_t cycles) const { return duration(cycles, summary_.clock_hz); }

  void run_figures() {
    // Suspect steps left out are not among the steps counted; saying so here
    // keeps the count in line with the tables'.
    auto steps = counted(summary_.steps, "step");
    // The note is added only when suspect steps are being left out and there was at least one.
    if (summary_.suspect == zor::SuspectSteps::LeaveOut && summary_.suspect_steps > 0) {
      steps += fmt::format(" ({} left out)", counted(summary_.suspect_steps, "suspect step"));
    }
    // A clock of 0 Hz is reported as unknown rather than as a rate.
    out_ += fmt::format("Profile: {} ({} profiled), {}, clock {}, {} time origin", counted(summary_.tiles, "tile"),
                        grouped(summary_.tiles_profiled), steps,
                        summary_.clock_hz == 0 ? std::string("unknown (0 Hz)") : grouped(summary_.clock_hz) + " Hz",
                        zor::time_origin_name(summary_.origin));
    // Only the shared origin has a single counter value to show.
    if (summary_.origin == zor::TimeOrigin::Shared) {
      out_ += fmt::format(" (counter {})", grouped(timeline_.origin_counter));
    }
    out_ += "\n";
    for (const auto& note : summary_.notes) {
      out_ += "note: " + note + "\n";
    }
    // The sums add up every tile's cycles: with many tiles at work at once
    // they exceed the elapsed time.
    const std::pair<std::string_view, std::uint64_t> figures[] = {
        {"elapsed", summary_.elapsed_cycles},
        {"all steps, summed over tiles", summary_.total_cycles},
        {"busy (not Idle), summed over tiles", summary_.busy_cycles},
        {"work (Compute, Exchange), summed over tiles", summary_.work_cycles},
        {"wait (Synchronization, Idle), summed over tiles", summary_.wait_cycles}};
    TextTable table{.columns = {{"", Align::Left}, {"cycles", Align::Right}, {"time", Align::Right}}, .rows = {}};
    for (const auto& [name, cycles] : figures) {
      table.rows.push_back({std::string(name), grouped(cycles), time(cycles)});
    }
    table.render_to(out_);
  }

  // Takes the groups by value, so sorting never reorders the summary's own list.
  void groups(std::string_view title, std::string_view what, std::vector<zor::StepGroup> all) {
    zor::sort_step_groups(all, options_.order);
    const auto shown = first_rows(all, options_.top);
    out_ += "\n" + table_title(title, shown.size(), all.size(), order_name(options_.order));
    TextTable table{.columns = {{std::string(what), Align::Left},
                                {"steps", Align::Right},
                                {"cycles", Align::Right},
                                {"share", Align::Right},
                                {"mean", Align::Right},
                                {"max", Align::Right},
                                {"time", Align::Right}},
                    .rows = {}};
    for (const auto& group : shown) {
      // Share is of all steps' cycles; a zero total gives 0 instead of a division by zero. For
      // example, 250 of 1,000 cycles is 0.25.
      const double share = summary_.total_cycles == 0 ? 0
                                                      : static_cast<double>(group.cycles) /
                                                            static_cast<double>(summary_.total_cycles);
      // The mean is rounded half up by adding 0.5, e.g. 12.5 becomes 13. An empty name is shown as
      // "(none)".
      table.rows.push_back({group.name.empty() ? "(none)" : group.name, grouped(group.steps), grouped(group.cycles),
                            percent(share), grouped(static_cast<std::uint64_t>(group.mean_cycles() + 0.5)),
                            grouped(group.max_cycles), time(group.cycles)});
    }
    table.render_to(out_);
  }

  void load_balance() {
    const auto& balance = summary_.balance;
    out_ += fmt::format(
        "\nTile load (work cycles per profiled tile)\n"
        "min {}  median {}  max {}  mean {}  imbalance {:.2f} (max / mean)\n",
        grouped(balance.min_work), grouped(balance.median_work), grouped(balance.max_work),
        grouped(static_cast<std::uint64_t>(balance.mean_work + 0.5)), balance.imbalance);
    // A copy is ranked, so the --tiles table still gets the summary's own order.
    auto ranked = summary_.by_tile;
    zor::sort_tile_loads(ranked, options_.order);
    const auto shown = first_rows(ranked, options_.top);
    // "Slowest tiles" is the title only when ranking by cycles; other orders get the plain title.
    out_ += table_title(options_.order == zor::SummaryOrder::Cycles ? "Slowest tiles" : "Tiles", shown.size(),
                        ranked.size(), order_name(options_.order));
    tile_table(shown);
  }

  // Serves both the full --tiles table, in the order summary_.by_tile holds, and the ranked
  // load-balance rows.
  void tile_table(std::span<const zor::TileLoad> tiles) {
    TextTable table{.columns = {{"tile", Align::Right},
                               {"steps", Align::Right},
                               {"work", Align::Right},
                               {"work time", Align::Right},
                               {"wait", Align::Right},
                               {"all steps", Align::Right},
                               {"longest step", Align::Right},
                               {"ends at", Align::Right},
                               {"warnings", Align::Right}},
                    .rows = {}};
    for (const auto& tile : tiles) {
      table.rows.push_back({std::to_string(tile.physical_tile), grouped(tile.steps), grouped(tile.work_cycles),
                            time(tile.work_cycles), grouped(tile.wait_cycles), grouped(tile.cycles),
                            grouped(tile.max_cycles),
                            grouped(tile.end), grouped(tile.warnings)});
    }
    table.render_to(out_);
  }

  // Each phase's slowest tile and what it makes the others wait; the worst
  // phase in words first. That wait is inferred from the others' lesser
  // work, so the wait their steps measured stands beside it.
  void phases() {
    auto ranked = summary_.by_phase;
    zor::sort_phase_loads(ranked, options_.order);
    const auto shown = first_rows(ranked, options_.top);
    out_ += "\n" + table_title("By phase", shown.size(), ranked.size(), order_name(options_.order));
    // With no phases only the title is written, and there is no worst phase to describe.
    if (shown.empty()) {
      return;
    }
    // The worst phase is simply the first row in the chosen order.
    const auto& worst = shown.front();
    out_ += fmt::format(
        "{}phase {}: tile {} took {} cycles; the other {} waited {} cycles for it (inferred from their work; "
        "measured wait in the phase: {} cycles)\n",
        worst.epoch == 0 ? std::string() : fmt::format("epoch {} ", worst.epoch), worst.phase, worst.slowest_tile,
        grouped(worst.slowest_work), counted(worst.tiles - 1, "tile"), rough(worst.imposed_wait),
        rough(worst.wait_cycles));
    TextTable table{.columns = {{"epoch", Align::Right},
                                {"phase", Align::Right},
                                {"tiles", Align::Right},
                                {"steps", Align::Right},
                                {"work", Align::Right},
                                {"wait", Align::Right},
                                {"slowest tile", Align::Right},
                                {"its work", Align::Right},
                                {"others wait (inferred)", Align::Right}},
                    .rows = {}};
    for (const auto& phase : shown) {
      table.rows.push_back({std::to_string(phase.epoch), std::to_string(phase.phase), grouped(phase.tiles),
                            grouped(phase.steps), grouped(phase.work_cycles), grouped(phase.wait_cycles),
                            std::to_string(phase.slowest_tile), grouped(phase.slowest_work),
                            grouped(phase.imposed_wait)});
    }
    table.render_to(out_);
  }

  void warnings() {
    if (summary_.warnings.empty()) {
      return;
    }
    // At least 20 warnings are listed, more when top is larger; top 0 therefore lists 20, not all.
    const auto shown = first_rows(summary_.warnings, std::max<std::size_t>(options_.top, 20));
    out_ += fmt::format("\nWarnings ({})\n", grouped(summary_.warnings.size()));
    for (const auto& warning : shown) {
      out_ += "warning: " + warning.message(report_) + "\n";
    }
    if (shown.size() < summary_.warnings.size()) {
      // For example, 35 warnings with 20 shown adds "... and 15 more".
      out_ += fmt::format("... and {} more (--json lists all)\n", grouped(summary_.warnings.size() - shown.size()));
    }
  }

  // tile_index is a position in the report, and the timeline is indexed the same way.
  void steps(std::size_t tile_index) {
    const auto& tile = report_.tiles.at(tile_index);
    const auto& starts = timeline_.tiles.at(tile_index).starts;
    out_ += fmt::format("\nTile {}: {}\n", tile.physical_tile, counted(tile.samples.size(), "step"));
    // This tile's warnings are gathered once, so each row's note scans only them.
    std::vector<const zor::ProfileWarning*> tile_warnings;
    for (const auto& warning : summary_.warnings) {
      if (warning.tile_index == tile_index) {
        tile_warnings.push_back(&warning);
      }
    }
    TextTable table{.columns = {{"step", Align::Right},
                               {"kind", Align::Left},
                               {"operation", Align::Left},
                               {"kernel", Align::Left},
                               {"start", Align::Right},
                               {"cycles", Align::Right},
                               {"time", Align::Right},
                               {"counters", Align::Right},
                               {"", Align::Left}},
                    .rows = {}};
    for (std::size_t index = 0; index < tile.samples.size(); ++index) {
      const auto& sample = tile.samples[index];
      // The cycles come from the timeline, while the counters column shows the sample's raw start
      // and end counts.
      const auto cycles = timeline_.tiles.at(tile_index).cycles(index);
      table.rows.push_back({std::to_string(sample.step.local_index),
                            std::string(zor::fields::enumerator_name(sample.step.kind)), sample.step.operation,
                            sample.step.kernel, grouped(starts[index]), grouped(cycles), time(cycles),
                            fmt::format("{}..{}", sample.start_cycle, sample.end_cycle),
                            zor::sample_suspect(sample) ? "suspect" : warning_note(tile_warnings, index)});
    }
    table.render_to(out_);
  }

  // "backward", "zero length" or "all zero" when a warning covers the sample.
  static std::string warning_note(const std::vector<const zor::ProfileWarning*>& warnings, std::size_t sample) {
    for (const auto* warning : warnings) {
      if (warning->first_sample <= sample && sample <= warning->last_sample) {
        switch (warning->kind) {
          case zor::ProfileWarningKind::Backward:
            return "backward";
          case zor::ProfileWarningKind::ZeroLength:
            return "zero length";
          case zor::ProfileWarningKind::AllZero:
            return "all zero";
        }
      }
    }
    return {};
  }

  const zor::ProfileReport& report_;
  const zor::ProfileTimeline& timeline_;
  const zor::ProfileSummary& summary_;
  const ProfileTextOptions& options_;
  std::string out_;
};

}  // namespace

// A new writer is built for each call, since write() moves its text out.
std::string profile_text(const zor::ProfileReport& report, const zor::ProfileTimeline& timeline,
                         const zor::ProfileSummary& summary, const ProfileTextOptions& options) {
  return TextWriter(report, timeline, summary, options).write();
}

}  // namespace zorpkg
