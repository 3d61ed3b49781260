// zorpkg: inspects, converts and builds application packages and profile
// reports from the command line.
#include "commands.hpp"
#include "error_lines.hpp"
#include "log_sink.hpp"
#include "number_option.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Exit statuses: 0 success, 1 an input was rejected or a file could not be
// read or written, 2 the command line itself is wrong.
constexpr int EXIT_REJECTED = 1;
constexpr int EXIT_USAGE = 2;

struct Options {
  int verbosity = 0;
  std::string package;
  std::vector<std::string> packages;
  std::string input;
  std::string output;
  std::uint32_t tile = 0;
  std::uint64_t clock_hz = 0;
  std::uint64_t max_input = zor::DEFAULT_MAX_INPUT_BYTES;
  zorpkg::ProfileShowOptions show;
  std::string show_by;
  std::string show_sort = "cycles";
  std::string show_origin = "shared";
};

// The profile-show choices given by name, which the command line has checked.
void resolve_profile_show_names(Options& options) {
  static const std::map<std::string, zorpkg::SummaryGroups> groups{{"", zorpkg::SummaryGroups::All},
                                                                   {"kind", zorpkg::SummaryGroups::Kind},
                                                                   {"operation", zorpkg::SummaryGroups::Operation},
                                                                   {"kernel", zorpkg::SummaryGroups::Kernel},
                                                                   {"tile", zorpkg::SummaryGroups::Tile}};
  options.show.text.groups = groups.at(options.show_by);
  options.show.text.order = zor::summary_order_from_name(options.show_sort).value_or(zor::SummaryOrder::Cycles);
  options.show.origin = options.show_origin == "per-tile" ? zor::TimeOrigin::PerTile : zor::TimeOrigin::Shared;
}

// Standard input can be read only once, and standard output holds only one
// document.
void check_standard_streams(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  const auto uses_stream = [](const std::vector<std::string>& names) {
    return std::ranges::count(names, std::string(zorpkg::STANDARD_STREAM));
  };
  if (uses_stream(inputs) > 1) {
    throw CLI::ValidationError("standard input (-) can be read only once");
  }
  if (uses_stream(outputs) > 1) {
    throw CLI::ValidationError("only one output can go to standard output (-)");
  }
}

void install_log_sink(int verbosity) {
  if (verbosity > 0) {
    const auto minimum = verbosity > 1 ? zor::log::Level::Trace : zor::log::Level::Debug;
    zor::log::set_sink(std::make_shared<zorpkg::StreamSink>(stderr, minimum));
  }
}

int fail(const zorpkg::CommandError& error) {
  std::fprintf(stderr, "zorpkg: error: %s\n%s", error.message().c_str(), zorpkg::where_line(error.error).c_str());
  return EXIT_REJECTED;
}

int report(const zorpkg::CommandResult<void>& result) { return result ? EXIT_SUCCESS : fail(result.error()); }

int run(int argc, char** argv) {
  CLI::App app("Inspects, converts and builds application packages and profile reports.\n"
               "A file name of - reads standard input or writes standard output.",
               "zorpkg");
  app.set_version_flag("--version", "zorpkg " ZORPKG_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("zorpkg: error: ") + error.what() + "\nRun with --help for more information.\n";
  });

  Options options;
  app.add_flag("-v,--verbose", options.verbosity,
               "Print the library's log events on standard error; -vv includes TRACE events");
  zorpkg::add_size_option(app, "--max-input", options.max_input,
                          "Refuse an input (or a message) larger than SIZE bytes; K, M, G and T multiply by "
                          "powers of 1024 (default 4G)");

  auto* info = app.add_subcommand(
      "info", "Print a short summary of a package; one that breaks a package rule is shown, then reported");
  info->add_option("PACKAGE", options.package, "Package file")->required();

  auto* validate = app.add_subcommand(
      "validate", "Read and check packages; print \"PACKAGE: ok\" or \"PACKAGE: error: ...\" for each.\n"
                  "Exits with 0 only when every package is ok");
  validate->add_option("PACKAGE", options.packages, "Package files")->required();

  auto* dump = app.add_subcommand(
      "dump", "Print a whole package as JSON; one that breaks a package rule is printed, then reported");
  dump->add_option("PACKAGE", options.package, "Package file")->required();

  auto* pack = app.add_subcommand(
      "pack", "Build a package from JSON (the form dump prints) and write it; the application is validated.\n"
              "Omitted fields take their zero value, except compiler_version (0.1.0) and invocations (1)");
  pack->add_option("JSON", options.input, "JSON file")->required();
  pack->add_option("-o,--output", options.output, "Package file to write")->required();

  auto* tile_image = app.add_subcommand(
      "tile-image", "Write the rebuilt initial memory image of one tile and print its load base and size");
  tile_image->add_option("PACKAGE", options.package, "Package file")->required();
  zorpkg::add_unsigned_option(*tile_image, "--tile", options.tile, "Physical tile number")->required();
  tile_image->add_option("-o,--output", options.output, "Image file to write")->required();

  auto* profile = app.add_subcommand(
      "profile", "Derive the profile report of a profiled run from its output buffer and write it");
  profile->add_option("PACKAGE", options.package, "Package file of the profiled application")->required();
  profile->add_option("--runtime-output", options.input, "The run's output buffer")->required();
  zorpkg::add_unsigned_option(*profile, "--clock-hz", options.clock_hz, "Clock rate of the device in hertz",
                              std::uint64_t{1})
      ->required();
  profile->add_option("-o,--output", options.output, "Profile report file to write")->required();

  auto* profile_show = app.add_subcommand(
      "profile-show",
      "Summarise a profile report: run figures; cycles by step kind, operation and kernel; tile load balance; "
      "warnings about suspicious counters. Optionally per-tile detail, JSON, a trace or an HTML timeline");
  profile_show->add_option("REPORT", options.show.report, "Profile report file")->required();
  profile_show->add_flag("--tiles", options.show.text.tiles,
                         "Also list every tile's load, in report order (with --json, also every tile's samples)");
  zorpkg::add_unsigned_option(*profile_show, "--tile", options.show.step_tiles,
                              "Also list the steps of this physical tile (may be given several times)");
  profile_show->add_option("--by", options.show_by, "Show only the table by kind, operation, kernel or tile")
      ->check(CLI::IsMember(std::vector<std::string>{"kind", "operation", "kernel", "tile"}));
  zorpkg::add_unsigned_option(*profile_show, "--top", options.show.text.top, "Rows per table, 0 for all")
      ->capture_default_str();
  profile_show
      ->add_option("--sort", options.show_sort,
                   "Rank rows by cycles (the default), steps, mean or max (descending) or name (ascending)")
      ->check(CLI::IsMember(std::vector<std::string>{"cycles", "steps", "mean", "max", "name"}));
  profile_show
      ->add_option("--time-origin", options.show_origin,
                   "Cycle 0 of the timeline: the earliest first counter of all tiles (shared, the default) or "
                   "each tile's own first counter (per-tile)")
      ->check(CLI::IsMember(std::vector<std::string>{"shared", "per-tile"}));
  profile_show->add_flag("--json", options.show.json, "Print the same figures as JSON instead of tables");
  profile_show->add_option("--chrome-trace", options.show.chrome_trace,
                           "Also write the report in the Trace Event Format for Perfetto or chrome://tracing: one "
                           "track per tile, exchange activities and warnings included");
  profile_show->add_option("--html", options.show.html,
                           "Also write one self-contained HTML page: the summary and a zoomable timeline, one lane "
                           "per tile");

  try {
    app.parse(argc, argv);
    if (profile->parsed()) {
      check_standard_streams({options.package, options.input}, {options.output});
    }
    if (validate->parsed()) {
      check_standard_streams(options.packages, {});
    }
    // With --json the figures themselves go to standard output.
    if (profile_show->parsed()) {
      check_standard_streams({}, {options.show.json ? std::string(zorpkg::STANDARD_STREAM) : std::string(),
                                  options.show.chrome_trace, options.show.html});
    }
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? EXIT_SUCCESS : EXIT_USAGE;
  }

  install_log_sink(options.verbosity);
  zorpkg::set_input_limit(options.max_input);

  if (info->parsed()) {
    return report(zorpkg::run_info(options.package));
  }
  if (validate->parsed()) {
    const auto all_ok = zorpkg::run_validate(options.packages);
    if (!all_ok) {
      return fail(all_ok.error());
    }
    return *all_ok ? EXIT_SUCCESS : EXIT_REJECTED;
  }
  if (dump->parsed()) {
    return report(zorpkg::run_dump(options.package));
  }
  if (pack->parsed()) {
    return report(zorpkg::run_pack(options.input, options.output));
  }
  if (tile_image->parsed()) {
    return report(zorpkg::run_tile_image(options.package, options.tile, options.output));
  }
  if (profile->parsed()) {
    return report(zorpkg::run_profile(options.package, options.input, options.clock_hz, options.output));
  }
  resolve_profile_show_names(options);
  return report(zorpkg::run_profile_show(options.show));
}

}  // namespace

int main(int argc, char** argv) {
  zorpkg::remove_outputs_on_signals();
  int status = EXIT_REJECTED;
  try {
    status = run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Reported without allocating; outputs in progress are dropped.
    std::fputs("zorpkg: error: out of memory\n", stderr);
  } catch (const std::length_error&) {
    std::fputs("zorpkg: error: out of memory\n", stderr);
  }
  // What went to standard output counts only once it is out, so that
  // `zorpkg --help > /dev/full` fails.
  if (auto finished = zorpkg::finish_standard_output(); !finished) {
    status = std::max(status, fail(zorpkg::CommandError(zorpkg::output_name("-"), std::move(finished.error()))));
  }
  return status;
}
