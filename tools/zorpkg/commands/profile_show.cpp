#include "command.hpp"
#include "lookup.hpp"
#include "number_option.hpp"
#include "profile_text.hpp"

#include <zor/package/chrome_trace.hpp>
#include <zor/package/profile.hpp>
#include <zor/package/profile_html.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <numeric>

namespace zorpkg {
namespace {

struct ProfileShowOptions {
  std::string report;
  // What the text or JSON shows besides the report-wide figures.
  ProfileTextOptions text;
  // Physical tiles whose steps are listed.
  std::vector<std::uint32_t> step_tiles;
  // The choices given by name, which the command line has checked.
  std::string by;
  std::string sort = "cycles";
  std::string origin = "shared";
  // Print the figures as JSON instead of tables.
  bool json = false;
  // Count suspect steps at their wrapping length.
  bool include_suspect = false;
  // Where to write a trace for trace viewers and an HTML page; empty for
  // none. When either is standard output, nothing else is printed.
  std::string chrome_trace;
  std::string html;
};

// Report positions of the physical tiles asked for, each the first tile of
// that number.
zor::Result<std::vector<std::size_t>> tile_positions(const zor::ProfileReport& report,
                                                       const std::vector<std::uint32_t>& physical_tiles) {
  std::vector<std::size_t> positions;
  for (const auto physical_tile : physical_tiles) {
    const auto found = std::ranges::find(report.tiles, physical_tile, &zor::TileProfile::physical_tile);
    if (found == report.tiles.end()) {
      std::vector<std::uint32_t> known;
      for (const auto& tile : report.tiles) {
        known.push_back(tile.physical_tile);
      }
      return std::unexpected(zor::PackageError::invalid(
          fmt::format("profile report has no tile {} ({})", physical_tile, nearest_numbers(std::move(known), physical_tile))));
    }
    positions.push_back(static_cast<std::size_t>(found - report.tiles.begin()));
  }
  return positions;
}

class ProfileShowCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Summarise a profile report: run figures; cycles by step kind, operation and kernel; tile load balance; "
        "warnings about suspicious counters. Optionally per-tile detail, JSON, a trace or an HTML timeline");
    command.add_option("REPORT", options_.report, "Profile report file")->required();
    command.add_flag("--tiles", options_.text.tiles,
                     "Also list every tile's load, in report order (with --json, also every tile's samples)");
    add_address_option(command, "--tile", options_.step_tiles,
                       "Also list the steps of this physical tile, in decimal or hex (0x10); may be given several "
                       "times",
                       "TILE");
    command.add_flag("--no-summary", no_summary_,
                     "Leave out the run figures, tables and warnings: show only what --tiles and --tile ask for");
    command.add_option("--by", options_.by, "Show only the table by kind, operation, kernel, tile or phase")
        ->check(CLI::IsMember(SUMMARY_GROUP_NAMES.names()));
    top_option_ = add_unsigned_option(command, "--top", options_.text.top,
                                      "Rows per table, 0 for all; --json and --html hold every row unless this is given")
                      ->capture_default_str();
    command
        .add_option("--sort", options_.sort,
                    "Rank rows by cycles (the default), steps, mean or max (descending) or name (ascending)")
        ->check(CLI::IsMember(zor::SUMMARY_ORDER_NAMES.names()));
    command
        .add_option("--time-origin", options_.origin,
                    "Cycle 0 of the timeline: the earliest first counter of all tiles (shared, the default) or each "
                    "tile's own first counter (per-tile)")
        ->check(CLI::IsMember(zor::TIME_ORIGIN_NAMES.names()));
    command.add_flag("--json", options_.json, "Print the same figures as JSON instead of tables");
    command.add_flag("--include-suspect", options_.include_suspect,
                     "Count steps whose counters went backward (a length above 2^31 cycles) at their wrapping "
                     "length instead of leaving them out of every figure");
    command.add_option("--chrome-trace", options_.chrome_trace,
                       "Also write the report in the Trace Event Format for Perfetto or chrome://tracing: one track "
                       "per tile, exchange activities and warnings included");
    command.add_option(
        "--html", options_.html,
        "Also write one self-contained HTML page: the summary and a zoomable timeline, one lane per tile");
  }

  // With --json the figures themselves go to standard output.
  void check() const override {
    check_standard_streams(
        {}, {options_.json ? std::string(STANDARD_STREAM) : std::string(), options_.chrome_trace, options_.html});
  }

  int run() override { return report(show()); }

 private:
  // Prints the summary of the report (or its JSON form) and writes the
  // exports asked for. A tile in --tile that the report lacks is an error,
  // before anything is written.
  [[nodiscard]] zor::Result<void> show() const {
    auto report = load_profile_report(options_.report);
    if (!report) {
      return zor::forward_error(std::move(report));
    }
    auto text_options = options_.text;
    text_options.summary = !no_summary_;
    text_options.groups = SUMMARY_GROUP_NAMES.from_name(options_.by).value_or(SummaryGroups::All);
    text_options.order = zor::summary_order_from_name(options_.sort).value_or(zor::SummaryOrder::Cycles);
    auto positions = tile_positions(*report, options_.step_tiles);
    if (!positions) {
      return zor::forward_error(std::move(positions));
    }
    text_options.step_tiles = std::move(*positions);
    const auto origin = zor::TIME_ORIGIN_NAMES.from_name(options_.origin).value_or(zor::TimeOrigin::Shared);
    const auto timeline = zor::profile_timeline(
        *report, origin, options_.include_suspect ? zor::SuspectSteps::Include : zor::SuspectSteps::LeaveOut);
    const auto summary = zor::summarize_profile(*report, timeline);

    if (!options_.chrome_trace.empty()) {
      auto saved = export_to(options_.chrome_trace,
                             [&](zor::ByteSink& sink) { return zor::write_chrome_trace(*report, timeline, sink); });
      if (!saved) {
        return saved;
      }
    }
    // A page and a script get every row unless --top asks for fewer; the
    // text keeps to a screenful.
    const std::size_t complete_top = top_option_->count() > 0 ? text_options.top : 0;
    if (!options_.html.empty()) {
      const zor::ProfileHtmlOptions html_options{.top = complete_top,
                                                 .highlighted = text_options.top == 0 ? 10 : text_options.top};
      auto saved = export_to(options_.html, [&](zor::ByteSink& sink) {
        return zor::write_profile_html(*report, timeline, summary, html_options, sink);
      });
      if (!saved) {
        return saved;
      }
    }
    if (options_.chrome_trace == STANDARD_STREAM || options_.html == STANDARD_STREAM) {
      return {};
    }
    if (options_.json) {
      // In JSON, every tile's detail includes its samples, so that the whole
      // report can be had in this form.
      std::vector<std::size_t> sample_tiles = text_options.step_tiles;
      if (text_options.tiles) {
        sample_tiles.resize(report->tiles.size());
        std::iota(sample_tiles.begin(), sample_tiles.end(), std::size_t{0});
      }
      const zor::SummaryJsonOptions json_options{.top = complete_top,
                                                 .order = text_options.order,
                                                 .tiles = text_options.tiles,
                                                 .sample_tiles = std::move(sample_tiles)};
      return export_json(std::string(STANDARD_STREAM), [&](zor::ByteSink& sink) {
        return zor::write_summary_json(*report, timeline, summary, json_options, sink);
      });
    }
    return print(profile_text(*report, timeline, summary, text_options));
  }

  ProfileShowOptions options_;
  bool no_summary_ = false;
  // Whether --top was given, which the JSON form asks.
  const CLI::Option* top_option_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> make_profile_show_command() { return std::make_unique<ProfileShowCommand>(); }

}  // namespace zorpkg
