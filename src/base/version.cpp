#include <zor/package/version.hpp>

namespace zor {

// ZOR_PACKAGE_VERSION comes from the project's version in the top-level
// CMakeLists.txt, its only source.
std::string_view library_version() noexcept { return ZOR_PACKAGE_VERSION; }

}  // namespace zor
