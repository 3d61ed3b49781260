// How zorpkg shows an error of the library. The library's texts may hold
// names from a package, so what goes to the terminal is escaped there (see
// terminal_text.hpp).
#pragma once

#include "terminal_text.hpp"

#include <zor/package/error.hpp>

#include <string>
#include <string_view>

namespace zorpkg {

// `text` as one line: escaped, then "\n".
[[nodiscard]] inline std::string text_line(std::string_view text) { return escape_controls(text) + "\n"; }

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
    return text_line("  " + detail);
  }
  return text_line("  at " + location + (detail.empty() ? "" : ": " + detail));
}

}  // namespace zorpkg
