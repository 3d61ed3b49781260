// How zorpkg shows where an error of the library lies.
#pragma once

#include <zor/package/error.hpp>

#include <string>

namespace zorpkg {

// The line that goes under an error line: "  at LOCATION: DETAIL\n", with
// either part alone when the other is empty; empty when the error has
// neither.
[[nodiscard]] inline std::string where_line(const zor::PackageError& error) {
  const auto& location = error.location();
  const auto& detail = error.detail();
  if (location.empty() && detail.empty()) {
    return {};
  }
  if (location.empty()) {
    return "  " + detail + "\n";
  }
  return "  at " + location + (detail.empty() ? "" : ": " + detail) + "\n";
}

}  // namespace zorpkg
