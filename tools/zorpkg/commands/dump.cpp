/*
 * Prints a whole package, or one tile's record, as JSON on standard output. show_then_validate
 * hands run's lambda the application view, so what is printed comes before any rule the package
 * breaks is reported. --hex picks the number form and --no-data the data form. --tile narrows the
 * output to the first tile whose physical_tile matches.
 */
#include "command.hpp"
#include "commands/show_package.hpp"
#include "lookup.hpp"
#include "number_option.hpp"

#include <zor/package/json.hpp>

#include <algorithm>
#include <optional>

namespace zorpkg {
namespace {

struct DumpOptions {
  std::string package;
  bool hex = false;
  bool no_data = false;
  std::optional<std::uint32_t> tile;
};

class DumpCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description("Print a whole package, or one tile, as JSON; one that breaks a package rule is printed, "
                        "then reported");
    command.add_option("PACKAGE", options_.package, "Package file")->required();
    command.add_flag("--hex", options_.hex,
                     "Write the numbers info shows in hex (addresses, command words, page and register offsets, "
                     "configuration values) as hex strings such as \"0x4c000\"; pack reads either form");
    command.add_flag("--no-data", options_.no_data,
                     "Write each segment's data as its size and 64-bit FNV-1a hash instead of its bytes (pack does "
                     "not read this form)");
    // The option is kept so that run can tell an absent --tile from --tile 0, since tile_ holds 0
    // either way.
    tile_option_ = add_address_option(command, "--tile", tile_, "Print only this physical tile's record, in decimal or hex (0x10)",
                       "TILE");
  }

  int run() override {
    // Example: "--tile 0" gives a count of 1, so options_.tile becomes 0; without the option it
    // stays empty and the whole application is printed.
    if (tile_option_->count() > 0) {
      options_.tile = tile_;
    }
    const auto numbers = options_.hex ? zor::JsonNumbers::HexAddresses : zor::JsonNumbers::Decimal;
    const auto bytes = options_.no_data ? zor::JsonBytes::Summary : zor::JsonBytes::Hex;
    return report(show_then_validate(options_.package, [&](const zor::ApplicationView& application) {
      if (!options_.tile) {
        return export_json(std::string(STANDARD_STREAM), [&](zor::ByteSink& sink) {
          return zor::write_application_json(application, sink, numbers, bytes);
        });
      }
      // If several records share a physical tile number, the first one found is printed.
      const auto found = std::ranges::find(application.tiles, *options_.tile, &zor::TileImageView::physical_tile);
      if (found == application.tiles.end()) {
        // An unknown tile fails before anything is written to standard output.
        return zor::Result<void>(std::unexpect, no_tile_error(options_.package, application, *options_.tile));
      }
      return export_json(std::string(STANDARD_STREAM),
                         [&](zor::ByteSink& sink) { return zor::write_tile_json(*found, sink, numbers, bytes); });
    }));
  }

 private:
  DumpOptions options_;
  std::uint32_t tile_ = 0;
  CLI::Option* tile_option_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> make_dump_command() { return std::make_unique<DumpCommand>(); }

}  // namespace zorpkg
