// The library's release version, the one number the build, the tool's
// --version and the Python module's __version__ all report.
#pragma once

#include <string_view>

namespace zor {

// "MAJOR.MINOR.PATCH" of the library this program is linked against (not of
// the headers it was compiled with, should the two differ). The view refers
// to static storage and stays valid for the life of the program.
[[nodiscard]] std::string_view library_version() noexcept;

}  // namespace zor
