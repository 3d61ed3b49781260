#include "command.hpp"
#include "number_option.hpp"

#include <zor/package/layout.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace zorpkg {
namespace {

struct TileImageOptions {
  std::string package;
  std::uint32_t tile = 0;
  std::string output;
};

class TileImageCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description("Write the rebuilt initial memory image of one tile and print its load base and size");
    command.add_option("PACKAGE", options_.package, "Package file")->required();
    add_address_option(command, "--tile", options_.tile, "Physical tile number, in decimal or hex (0x10)", "TILE")
        ->required();
    command.add_option("-o,--output", options_.output, "Image file to write")->required();
  }

  int run() override { return report(write_image()); }

 private:
  // Writes the image and reports its load base and size, on standard error
  // when the image itself goes to standard output.
  // The package is looked at where it lies: only the chosen tile's data is
  // read.
  [[nodiscard]] zor::Result<void> write_image() const {
    return with_package_view(options_.package, zor::PackageRules::Applied,
                             [&](const zor::PackageView& view) { return write_image(view); });
  }

  [[nodiscard]] zor::Result<void> write_image(const zor::PackageView& view) const {
    auto image = view.tile_image(options_.tile);
    if (!image) {
      return std::unexpected(std::move(image.error()).in_file(input_name(options_.package)));
    }
    if (auto saved = save_output(options_.output, *image); !saved) {
      return saved;
    }
    // The image starts at the lowest segment address of the first tile with
    // this number; tile_image has made sure there is one with segments.
    const auto load_base =
        zor::image_span(*std::ranges::find(view.application().tiles, options_.tile, &zor::TileImageView::physical_tile))
            ->start;
    const auto line = fmt::format("tile {}: load base {:#x}, {} bytes\n", options_.tile, load_base, image->size());
    return print_beside(options_.output, line);
  }

  TileImageOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_tile_image_command() { return std::make_unique<TileImageCommand>(); }

}  // namespace zorpkg
