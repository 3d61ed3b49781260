#include "command.hpp"
#include "commands/show_package.hpp"
#include "lookup.hpp"
#include "number_option.hpp"
#include "terminal_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorpkg {
namespace {

struct SymbolizeOptions {
  std::string package;
  std::uint32_t tile = 0;
  std::vector<std::uint32_t> addresses;
};

// "name+0x10", or the name alone at offset 0.
std::string with_offset(std::string_view name, std::uint64_t offset) {
  return offset == 0 ? printable(name) : fmt::format("{}+{:#x}", printable(name), offset);
}

// What lies at `address` on tile `tile` of `application`, as one line:
// the nearest debug symbol at or below it, the debug regions of the tile (or
// of any tile) that hold it, and the segment it falls in.
std::string describe(const zor::ApplicationView& application, const zor::TileImageView& tile,
                     std::uint32_t address) {
  std::vector<std::string> parts;
  // Symbols have no size: the one at the highest address not above this
  // one is the function or object it belongs to, as long as no segment
  // boundary of the tile lies between (checked below, by the segment).
  const zor::DebugSymbolView* symbol = nullptr;
  for (const auto& candidate : application.debug_symbols) {
    if (candidate.address <= address && (symbol == nullptr || candidate.address > symbol->address)) {
      symbol = &candidate;
    }
  }
  const auto segment = std::ranges::find_if(tile.segments, [&](const zor::SegmentView& candidate) {
    return address >= candidate.address && address - candidate.address < candidate.memory_size;
  });
  const bool symbol_in_segment =
      symbol != nullptr && segment != tile.segments.end() && symbol->address >= segment->address;
  parts.push_back(symbol_in_segment ? with_offset(symbol->name, address - symbol->address) : "no symbol");
  for (const auto& region : application.debug_regions) {
    if ((region.physical_tile == tile.physical_tile || region.physical_tile == zor::NO_PHYSICAL_TILE) &&
        address >= region.address && address - region.address < region.size) {
      parts.push_back("region " + with_offset(region.name, address - region.address));
    }
  }
  if (segment != tile.segments.end()) {
    parts.push_back(fmt::format("segment {}+{:#x}", segment - tile.segments.begin(), address - segment->address));
  } else {
    parts.push_back("in no segment");
  }
  return fmt::format("{:#x}: {}\n", address, fmt::join(parts, ", "));
}

class SymbolizeCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Name what lies at tile memory addresses: for each, the nearest debug symbol at or below it in the same "
        "segment with the offset from it (main+0x10), the debug regions that hold it, and the segment it falls in");
    command.add_option("PACKAGE", options_.package, "Package file")->required();
    add_address_option(command, "TILE", options_.tile, "Physical tile number, in decimal or hex (0x10)", "TILE")
        ->required();
    add_address_option(command, "ADDRESS", options_.addresses, "Tile memory addresses, in hex (0x4c010) or decimal",
                       "ADDRESS")
        ->required();
  }

  void check() const override { check_standard_streams({options_.package}, {}); }

  int run() override {
    return report(show_then_validate(options_.package, [&](const zor::ApplicationView& application) {
      const auto tile = std::ranges::find(application.tiles, options_.tile, &zor::TileImageView::physical_tile);
      if (tile == application.tiles.end()) {
        return zor::Result<void>(std::unexpect, no_tile_error(options_.package, application, options_.tile));
      }
      std::string out;
      for (const auto address : options_.addresses) {
        out += describe(application, *tile, address);
      }
      return print(out);
    }));
  }

 private:
  SymbolizeOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_symbolize_command() { return std::make_unique<SymbolizeCommand>(); }

}  // namespace zorpkg
