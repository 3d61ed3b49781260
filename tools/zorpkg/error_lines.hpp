// How zorpkg shows an error of the library. The library's texts may hold
// names from a package, so what goes to the terminal is escaped there (see
// terminal_text.hpp).
#pragma once

#include "color.hpp"
#include "terminal_text.hpp"

#include <fmt/format.h>

#include <zor/package/error.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace zorpkg {

// `text` as one line: escaped, then "\n".
[[nodiscard]] inline std::string text_line(std::string_view text) { return escape_controls(text) + "\n"; }

// "BEFORE LABEL AFTER\n" as one line: the texts escaped as text_line does,
// the label (see color.hpp) as it is, since escaping would show its colour
// sequences as text. `before` ends in the space it needs.
[[nodiscard]] inline std::string labelled_line(std::string_view before, std::string_view label,
                                               std::string_view after) {
  return escape_controls(before) + std::string(label) + " " + text_line(after);
}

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

// How every command writes an error of the library on standard error:
// "zorpkg: error: MESSAGE\n" with its where_line under it.
[[nodiscard]] inline std::string error_lines(const zor::PackageError& error) {
  return labelled_line("zorpkg: ", error_label(), error.message()) + where_line(error);
}

// "PREFIX: and N more errors\n" for the errors of `total` that a list of
// `listed` leaves out; empty when it leaves out none.
[[nodiscard]] inline std::string more_errors_line(std::string_view prefix, std::size_t total, std::size_t listed) {
  const auto unlisted = total - listed;
  return unlisted == 0 ? std::string()
                       : text_line(fmt::format("{}: and {} more error{}", prefix, unlisted, unlisted == 1 ? "" : "s"));
}

}  // namespace zorpkg
