/*
 * Carries out the profile and profile-show commands. run_profile loads a package and a runtime
 * output buffer, turns the buffer into a profile report at the given clock rate and saves it.
 * run_profile_show loads a saved report and turns the physical tile numbers asked for into report
 * positions. It builds the timeline and summary once and hands them to each export asked for
 * (Chrome trace, HTML), then prints JSON or text on standard output. The first stage that fails
 * ends the command, and its error is returned as it is.
 */
#include "commands.hpp"
#include "string_sink.hpp"

#include <zor/package/chrome_trace.hpp>
#include <zor/package/profile_html.hpp>
#include <zor/package/profile_summary.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace zorpkg {
namespace {

// Report positions of the physical tiles asked for, each the first tile of
// that number.
CommandResult<std::vector<std::size_t>> tile_positions(const zor::ProfileReport& report,
                                                       const std::vector<std::uint32_t>& physical_tiles) {
  std::vector<std::size_t> positions;
  for (const auto physical_tile : physical_tiles) {
    // The search matches on each tile's physical_tile, so when a report repeats a tile number, the
    // earliest entry wins.
    const auto found = std::ranges::find(report.tiles, physical_tile, &zor::TileProfile::physical_tile);
    if (found == report.tiles.end()) {
      // One unknown tile fails the whole request; no positions are returned for the rest.
      return std::unexpected(zor::PackageError::invalid(fmt::format("profile report has no tile {}", physical_tile)));
    }
    // The position is the offset from the start, e.g. physical tile 7 found third in the report
    // gives 2.
    positions.push_back(static_cast<std::size_t>(found - report.tiles.begin()));
  }
  return positions;
}

// Streams what `write` writes to standard output, or saves it to the file
// `path` as a whole.
template <class Write>
CommandResult<void> export_to(const std::string& path, Write write) {
  // Streamed output gets its errors wrapped with "<stdout>" as the place that failed.
  if (path == STANDARD_STREAM) {
    StandardOutputSink output;
    if (auto written = write(output); !written) {
      return std::unexpected(CommandError("<stdout>", std::move(written.error())));
    }
    return {};
  }
  // A file is buffered whole, and save_output runs only when the write succeeded, so a failed
  // write saves nothing here.
  StringSink sink;
  if (auto written = write(sink); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return save_output(path, sink.text());
}

}  // namespace

CommandResult<void> run_profile(const std::string& package, const std::string& runtime_output,
                                std::uint64_t clock_hz, const std::string& report) {
  auto application = load_application(package);
  if (!application) {
    return std::unexpected(std::move(application.error()));
  }
  auto buffer = load_input(runtime_output);
  if (!buffer) {
    return std::unexpected(std::move(buffer.error()));
  }
  auto profile = application->profile_report(buffer->bytes(), clock_hz);
  if (!profile) {
    return std::unexpected(std::move(profile.error()));
  }
  return save_profile_report(report, *profile);
}

CommandResult<void> run_profile_show(const ProfileShowOptions& options) {
  auto report = load_profile_report(options.report);
  if (!report) {
    return std::unexpected(std::move(report.error()));
  }
  auto text_options = options.text;
  // The options name tiles by physical number, but the text printer wants report positions.
  auto positions = tile_positions(*report, options.step_tiles);
  if (!positions) {
    return std::unexpected(std::move(positions.error()));
  }
  text_options.step_tiles = std::move(*positions);
  // The timeline and summary are computed once and shared by every export and printer below.
  const auto timeline = zor::profile_timeline(*report, options.origin);
  const auto summary = zor::summarize_profile(*report, timeline);

  // An empty path means this export was not asked for.
  if (!options.chrome_trace.empty()) {
    auto saved = export_to(options.chrome_trace,
                           [&](zor::ByteSink& sink) { return zor::write_chrome_trace(*report, timeline, sink); });
    if (!saved) {
      return saved;
    }
  }
  if (!options.html.empty()) {
    const zor::ProfileHtmlOptions html_options{.top = text_options.top,
                                               .highlighted = text_options.top == 0 ? 10 : text_options.top};
    auto saved = export_to(options.html, [&](zor::ByteSink& sink) {
      return zor::write_profile_html(*report, timeline, summary, html_options, sink);
    });
    if (!saved) {
      return saved;
    }
  }
  // An export sent to standard output takes the place of the report, so the stream carries no text
  // or JSON beside it.
  if (options.chrome_trace == STANDARD_STREAM || options.html == STANDARD_STREAM) {
    return {};
  }
  if (options.json) {
    // In JSON, every tile's detail includes its samples, so that the whole
    // report can be had in this form.
    std::vector<std::size_t> sample_tiles = text_options.step_tiles;
    // With --tiles, samples cover every tile, e.g. a report of 3 tiles gives positions {0, 1, 2},
    // replacing the step tiles.
    if (text_options.tiles) {
      sample_tiles.resize(report->tiles.size());
      std::iota(sample_tiles.begin(), sample_tiles.end(), std::size_t{0});
    }
    const zor::SummaryJsonOptions json_options{.top = text_options.top,
                                               .order = text_options.order,
                                               .tiles = text_options.tiles,
                                               .sample_tiles = std::move(sample_tiles)};
    // JSON is always written to standard output.
    return export_to(std::string(STANDARD_STREAM), [&](zor::ByteSink& sink) {
      return zor::write_summary_json(*report, timeline, summary, json_options, sink);
    });
  }
  return print(profile_text(*report, timeline, summary, text_options));
}

}  // namespace zorpkg
