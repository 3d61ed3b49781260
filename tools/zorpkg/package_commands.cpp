/*
 * Runs the package commands. info and dump print a decoded package and then report any rule it
 * breaks; validate loads each named package and prints one ok or error line for it; pack builds a
 * package from JSON and saves it; tile-image saves one tile's image and reports where it loads.
 * Each command returns a CommandResult and passes the first error it meets up unchanged.
 */
#include "commands.hpp"
#include "error_lines.hpp"
#include "json_model.hpp"
#include "summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace zorpkg {
namespace {

// The inspecting commands show a package that breaks a rule as it is, and
// report the broken rule after it.
template <class Show>
CommandResult<void> show_then_validate(const std::string& package, Show&& show) {
  // The package is only validated after `show` has run, so a package that decodes but breaks a
  // rule is still printed before its error is returned.
  auto application = decode_application(package);
  if (!application) {
    return std::unexpected(std::move(application.error()));
  }
  // When showing fails, that error is returned as it is and validation is skipped.
  if (auto shown = std::forward<Show>(show)(*application); !shown) {
    return shown;
  }
  if (auto valid = application->validate(); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return {};
}

}  // namespace

CommandResult<void> run_info(const std::string& package) {
  return show_then_validate(package,
                            [](const zor::Application& application) { return print(application_summary(application)); });
}

// A bad package makes the result false rather than an error, and the loop still prints a line for
// every later package; only a failed print stops it early.
CommandResult<bool> run_validate(const std::vector<std::string>& packages) {
  bool all_ok = true;
  for (const auto& package : packages) {
    const auto application = load_application(package);
    all_ok = all_ok && application.has_value();
    const auto line = application ? fmt::format("{}: ok\n", package)
                                  : fmt::format("{}: error: {}\n{}", package, application.error().error.description(),
                                                where_line(application.error().error));
    if (auto printed = print(line); !printed) {
      return std::unexpected(std::move(printed.error()));
    }
  }
  return all_ok;
}

CommandResult<void> run_dump(const std::string& package) {
  return show_then_validate(package, [](const zor::Application& application) -> CommandResult<void> {
    // The JSON goes to the standard stream; a write error is wrapped with the output's name, and
    // commit_output finishes the output.
    auto output = open_output(std::string(STANDARD_STREAM));
    if (!output) {
      return std::unexpected(std::move(output.error()));
    }
    if (auto written = write_application_json(application, *output); !written) {
      return std::unexpected(CommandError(output_name(std::string(STANDARD_STREAM)), std::move(written.error())));
    }
    return commit_output(std::string(STANDARD_STREAM), *output);
  });
}

CommandResult<void> run_pack(const std::string& json, const std::string& output) {
  // A stream is parsed as it is read, so that one that is bad (or endless)
  // is refused at its first fault.
  auto application =
      is_stream_input(json)
          ? with_stream_input(json, input_limit(), [](std::istream& text) { return application_from_json(text); })
          : with_input(json, zor::InputExtent::Whole, input_limit(), [](std::span<const std::uint8_t> text) {
              return application_from_json({reinterpret_cast<const char*>(text.data()), text.size()});
            });
  if (!application) {
    return std::unexpected(std::move(application.error()));
  }
  return save_application(output, *application);
}

CommandResult<void> run_tile_image(const std::string& package, std::uint32_t tile, const std::string& output) {
  auto application = load_application(package);
  if (!application) {
    return std::unexpected(std::move(application.error()));
  }
  // A failure here returns before anything is saved.
  auto image = application->tile_image(tile);
  if (!image) {
    return std::unexpected(std::move(image.error()));
  }
  if (auto saved = save_output(output, *image); !saved) {
    return saved;
  }
  // The image starts at the lowest segment address of the first tile with
  // this number; tile_image has made sure there is one with segments.
  const auto& segments =
      std::ranges::find(application->tiles, tile, &zor::TileImage::physical_tile)->segments;
  const auto load_base = std::ranges::min(segments, {}, &zor::Segment::address).address;
  // For example, tile 3 loading at 0x4c000 with 4096 bytes gives "tile 3: load base 0x4c000, 4096
  // bytes".
  const auto report = fmt::format("tile {}: load base {:#x}, {} bytes\n", tile, load_base, image->size());
  // When the image itself goes to the standard stream, the report goes to stderr so that it does
  // not mix with the image bytes.
  if (output == STANDARD_STREAM) {
    std::fputs(report.c_str(), stderr);
    return {};
  }
  return print(report);
}

}  // namespace zorpkg
