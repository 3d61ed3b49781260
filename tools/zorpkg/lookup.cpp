/*
 * Builds the messages for a tile number that a package lacks, naming the package's nearest tile
 * numbers so that the next try can hit one.
 */
#include "lookup.hpp"

#include "command_io.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace zorpkg {

std::string nearest_numbers(std::vector<std::uint32_t> known, std::uint32_t wanted) {
  std::ranges::sort(known);
  // Duplicates go after sorting, so a tile listed twice takes only one of the three places.
  const auto [first, last] = std::ranges::unique(known);
  known.erase(first, last);
  if (known.empty()) {
    return "none";
  }
  // The smaller number is taken from the larger, so the unsigned difference never wraps.
  const auto distance = [wanted](std::uint32_t other) { return other > wanted ? other - wanted : wanted - other; };
  constexpr std::size_t shown = 3;
  // The stable sort keeps ties in ascending order. For wanted 9 and known 7, 8, 10, 11 the
  // distances are 2, 1, 1, 2, so the order becomes 8, 10, 7, 11; the first three are kept and
  // shown as "7, 8, 10".
  std::ranges::stable_sort(known, {}, distance);
  known.resize(std::min(known.size(), shown));
  std::ranges::sort(known);
  return fmt::format("nearest: {}", fmt::join(known, ", "));
}

std::string unknown_tile(const zor::ApplicationView& application, std::uint32_t tile) {
  if (application.tiles.empty()) {
    return fmt::format("no tile {} in the package (it has no tiles)", tile);
  }
  std::vector<std::uint32_t> tiles;
  for (const auto& image : application.tiles) {
    tiles.push_back(image.physical_tile);
  }
  return fmt::format("no tile {} in the package ({})", tile, nearest_numbers(std::move(tiles), tile));
}

zor::PackageError no_tile_error(const std::string& path, const zor::ApplicationView& application,
                                std::uint32_t tile) {
  return zor::PackageError::invalid(unknown_tile(application, tile)).in_file(input_name(path));
}

}  // namespace zorpkg
