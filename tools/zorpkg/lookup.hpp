// Messages for a tile or a name that a package does not have, with what it
// has instead, so that the next try can be the right one.
#pragma once

#include <zor/package/model.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zorpkg {

// "nearest: 8, 10": the numbers of `known` nearest to `wanted`, at most
// three, in ascending order; "none" when `known` is empty.
[[nodiscard]] std::string nearest_numbers(std::vector<std::uint32_t> known, std::uint32_t wanted);

// "no tile 9 in the package (nearest: 8, 10)": the tile numbers of
// `application` nearest to `tile`, at most three, in ascending order; or
// "(it has no tiles)".
[[nodiscard]] std::string unknown_tile(const zor::ApplicationView& application, std::uint32_t tile);

// The error of unknown_tile, naming the file `path`.
[[nodiscard]] zor::PackageError no_tile_error(const std::string& path, const zor::ApplicationView& application,
                                              std::uint32_t tile);

}  // namespace zorpkg
