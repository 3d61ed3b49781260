// The page of `zorpkg map --html`: one self-contained HTML file that shows
// every tile as a cell of a grid coloured by the share of memory used; a
// click on a cell shows the tile's address space as a bar of its ranges,
// coloured by kind and named on hover, and a table of them; a search box
// lights up every tile that holds a binding, region or symbol of that name.
#pragma once

#include <zor/package/memory_map.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace zorpkg {

// The page of `tiles`, titled with `file`. Names in the map are written as
// JSON text inside the page, so that no name can end its script.
[[nodiscard]] std::string memory_page(const std::vector<zor::TileMemoryMap>& tiles, std::string_view file);

}  // namespace zorpkg
