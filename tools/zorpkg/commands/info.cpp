/*
 * Implements the info command, which prints what one or more package files hold, either as text or
 * as one JSON array. define binds the package names, one flag per entry of INFO_SECTIONS, --json
 * and --tile into the command's fields, and run later turns the chosen flags into an InfoSections
 * set. Each package then goes through show_then_validate, where selected narrows it to one tile
 * when --tile is given. report turns each package's outcome into a status, and the run keeps the
 * largest of these, so a bad package is reported while the others are still shown.
 */
#include "command.hpp"
#include "commands/show_package.hpp"
#include "lookup.hpp"
#include "number_option.hpp"
#include "package_info.hpp"
#include "terminal_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorpkg {
namespace {

// Filled by the command-line parser in define; run reads it only after parsing is done.
struct InfoOptions {
  std::vector<std::string> packages;
  // Whether each section of INFO_SECTIONS was named on the command line.
  std::array<bool, INFO_SECTIONS.size()> named{};
  // Chooses show_json over show_text for the whole run, never per package.
  bool json = false;
  // Only what concerns this physical tile.
  std::optional<std::uint32_t> tile;
};

class InfoCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Show what a package holds: header, tiles, bindings, host exchange, entry points, device configuration writes, "
        "profile plans and debug entries (all, or the sections named). A package that breaks a package rule is shown, "
        "then reported");
    command.add_option("PACKAGE", options_.packages, "Package files")->required();
    for (std::size_t index = 0; index < INFO_SECTIONS.size(); ++index) {
      command.add_flag(std::string(INFO_SECTIONS[index].flag), options_.named[index],
                       std::string(INFO_SECTIONS[index].help));
    }
    command.add_flag("--json", options_.json,
                     "Print JSON: an array with one object per package, the sections as keys (also for one package)");
    // The number is bound to tile_, and the returned option is kept so run can ask whether --tile
    // was given at all, since a plain number cannot tell an explicit 0 from no option.
    tile_option_ = add_address_option(command, "--tile", tile_,
                       "Show only this physical tile (decimal or hex): its row and segments, the bindings with slices "
                       "on it, its profile plan, and the debug symbols and regions in its memory",
                       "TILE");
  }

  void check() const override { check_standard_streams(options_.packages, {}); }

  // Every package is shown in turn; one that cannot be read or breaks a rule
  // is reported, and the others are still shown.
  int run() override {
    // count() rather than the value decides, so "--tile 0" still selects tile 0.
    if (tile_option_->count() > 0) {
      options_.tile = tile_;
    }
    // Stays empty when no section flag was given; sections_to_show decides what that means, and it
    // is also told whether a tile was asked for.
    InfoSections named;
    for (std::size_t index = 0; index < INFO_SECTIONS.size(); ++index) {
      if (options_.named[index]) {
        named.insert(INFO_SECTIONS[index].section);
      }
    }
    const auto sections = sections_to_show(named, options_.tile.has_value());
    return options_.json ? show_json(sections) : show_text(sections);
  }

 private:
  int show_text(const InfoSections& sections) const {
    int status = EXIT_SUCCESS;
    // Headings appear only for two or more packages. The first has no leading blank line, so a and
    // b print "File: a" and then, after a blank line, "File: b".
    const bool several = options_.packages.size() > 1;
    for (std::size_t index = 0; index < options_.packages.size(); ++index) {
      const auto& package = options_.packages[index];
      auto shown = show_then_validate(package, [&](const zor::ApplicationView& application) -> zor::Result<void> {
        const auto heading =
            several ? fmt::format("{}File: {}\n", index == 0 ? "" : "\n", printable(input_name(package))) : "";
        auto part = selected(package, application);
        if (!part) {
          return zor::forward_error(std::move(part));
        }
        return print(heading + package_info_text(*part, sections));
      });
      // The largest status so far wins, so the command fails if any package fails, while later
      // packages are still shown.
      status = std::max(status, report(shown));
    }
    return status;
  }

  // An array of one object per package, without those that cannot be read,
  // however many there are: a script reads every result alike.
  int show_json(const InfoSections& sections) const {
    int status = EXIT_SUCCESS;
    // The array is written to standard output. A package whose lambda fails adds no object, and
    // its error is reported through report.
    auto written = export_json(std::string(STANDARD_STREAM), [&](zor::ByteSink& sink) {
      zor::JsonWriter json(sink);
      json.begin_array();
      for (const auto& package : options_.packages) {
        status = std::max(status, report(show_then_validate(package, [&](const zor::ApplicationView& application)
                                                                    -> zor::Result<void> {
                            auto part = selected(package, application);
                            if (!part) {
                              return zor::forward_error(std::move(part));
                            }
                            write_package_info_json(*part, sections, input_name(package), json);
                            return zor::Result<void>();
                          })));
      }
      json.end_array();
      return json.finish();
    });
    // The status of writing the JSON itself is merged with the per-package statuses in the same
    // way.
    return std::max(status, report(written));
  }

  // The package, or with --tile what of it concerns that tile; a tile the
  // package does not have is an error that names the nearest it has.
  [[nodiscard]] zor::Result<zor::ApplicationView> selected(const std::string& package,
                                                           const zor::ApplicationView& application) const {
    // Without --tile the whole application is shown unchanged.
    if (!options_.tile) {
      return application;
    }
    // Presence is checked first so that an absent tile gives no_tile_error's message, which names
    // the nearest tile, rather than an empty part.
    if (std::ranges::none_of(application.tiles,
                             [&](const zor::TileImageView& image) { return image.physical_tile == *options_.tile; })) {
      return std::unexpected(no_tile_error(package, application, *options_.tile));
    }
    return tile_part(application, *options_.tile);
  }

  InfoOptions options_;
  std::uint32_t tile_ = 0;
  // Null until define has run; run dereferences it, so define must come first.
  CLI::Option* tile_option_ = nullptr;
};

}  // namespace

// Each call returns a fresh command with default options.
std::unique_ptr<Command> make_info_command() { return std::make_unique<InfoCommand>(); }

}  // namespace zorpkg
