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
CommandResult<void> show_then_validate(const std::string& package,
                                       std::string (*shown)(const zor::Application& application)) {
  auto input = load_input(package);
  if (!input) {
    return std::unexpected(std::move(input.error()));
  }
  auto application = zor::Application::decode(input->bytes());
  if (!application) {
    return std::unexpected(std::move(application.error()));
  }
  if (auto printed = print(shown(*application)); !printed) {
    return printed;
  }
  if (auto valid = application->validate(); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return {};
}

}  // namespace

CommandResult<void> run_info(const std::string& package) { return show_then_validate(package, application_summary); }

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

CommandResult<void> run_dump(const std::string& package) { return show_then_validate(package, application_to_json); }

CommandResult<void> run_pack(const std::string& json, const std::string& output) {
  auto input = load_input(json);
  if (!input) {
    return std::unexpected(std::move(input.error()));
  }
  auto application = application_from_json(input->text());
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
  const auto report = fmt::format("tile {}: load base {:#x}, {} bytes\n", tile, load_base, image->size());
  if (output == STANDARD_STREAM) {
    std::fputs(report.c_str(), stderr);
    return {};
  }
  return print(report);
}

}  // namespace zorpkg
