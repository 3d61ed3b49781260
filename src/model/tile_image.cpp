// Rebuilding the initial memory image of one tile from its segments.
#include <zor/package/layout.hpp>
#include <zor/package/log.hpp>
#include <zor/package/model.hpp>

#include "base/input_checks.hpp"
#include "base/failure.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zor {
namespace {

// The image is normally built from a validated application, but it must stay
// inside its own bounds for any input: a segment whose end wraps, or whose
// data is longer than the memory it occupies, would make the copy below leave
// the image. Returns why the first such segment is refused, if there is one.
template <Storage S>
std::optional<std::string> out_of_bounds_segment(const BasicTileImage<S>& tile) {
  for (const BasicSegment<S>& segment : tile.segments) {
    if (!range_end(segment.address, segment.memory_size)) {
      return fmt::format("segment at 0x{:x} on tile {} ends beyond 32-bit addresses", segment.address,
                         tile.physical_tile);
    }
    if (segment.data.size() > segment.memory_size) {
      return fmt::format("segment at 0x{:x} on tile {} holds more data than memory", segment.address,
                         tile.physical_tile);
    }
  }
  return std::nullopt;
}

void log_reconstruction(std::uint32_t physical_tile, std::uint32_t load_base, std::size_t image_size) {
  if (!log::enabled()) {
    return;
  }
  const std::string load_base_text = fmt::format("0x{:x}", load_base);
  log::emit(log::Level::Trace, "reconstructing tile image",
            std::array{log::Field{"physical_tile", std::uint64_t{physical_tile}},
                       log::Field{"load_base", std::string_view(load_base_text)},
                       log::Field{"image_bytes", std::uint64_t{image_size}}});
}

}  // namespace

template <Storage S>
Result<std::vector<std::uint8_t>> BasicApplication<S>::tile_image(std::uint32_t physical_tile) const try {
  const auto tile = std::ranges::find(tiles, physical_tile, &BasicTileImage<S>::physical_tile);
  if (tile == tiles.end()) {
    return invalid(fmt::format("unknown tile {}", physical_tile));
  }
  const auto span = image_span(*tile);
  if (!span) {
    return invalid("tile has no loadable segments");
  }
  if (auto refusal = out_of_bounds_segment(*tile)) {
    return invalid(std::move(*refusal));
  }

  // Every segment ends within 32 bits, so the span does too.
  const auto load_base = static_cast<std::uint32_t>(span->start);
  const std::uint64_t image_length = span->end - span->start;
  // Every image of a valid application lies in the tile memory window. A
  // larger one cannot be loaded onto any tile, and refusing it keeps a broken
  // application from demanding an allocation of up to 4 GiB.
  if (image_length > TILE_MEMORY_SIZE) {
    return invalid(fmt::format("image of tile {} spans {} bytes, more than tile memory", physical_tile, image_length));
  }
  const auto image_size = static_cast<std::size_t>(image_length);

  log_reconstruction(physical_tile, load_base, image_size);
  const auto memory = InitialMemory<S>::index(*tile);
  if (!memory) {
    return forward_error(memory);
  }
  std::vector<std::uint8_t> image(image_size);
  memory->copy(load_base, image);
  return image;
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

template Result<std::vector<std::uint8_t>> Application::tile_image(std::uint32_t) const;
template Result<std::vector<std::uint8_t>> ApplicationView::tile_image(std::uint32_t) const;

}  // namespace zor
