/*
 * Shared command plumbing: suggests the nearest real command for a mistyped one, prints a package
 * error and maps it to an exit status, and rejects command lines that use "-" more than once for
 * input or for output.
 */
#include "command.hpp"
#include "color.hpp"
#include "error_lines.hpp"

#include <zor/package/suggest.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zorpkg {

std::string unknown_command(std::string_view name) {
  std::vector<std::string_view> names;
  for (const auto& entry : all_commands()) {
    names.push_back(entry.name);
  }
  // nearest_name gives nothing when no command is near enough, and the message then carries no
  // suggestion.
  const auto nearest = zor::nearest_name(name, names);
  return nearest ? fmt::format("unknown command '{}' (did you mean '{}'?)", name, *nearest)
                 : fmt::format("unknown command '{}'", name);
}

int fail(const zor::PackageError& error) {
  // Written whole: a message may hold a NUL.
  const std::string lines = error_lines(error);
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  return EXIT_REJECTED;
}

int report(const zor::Result<void>& result) { return result ? EXIT_SUCCESS : fail(result.error()); }

void check_standard_streams(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  const auto uses_stream = [](const std::vector<std::string>& names) {
    // Counts only entries that are exactly "-"; a path that merely contains a dash does not count.
    return std::ranges::count(names, std::string(STANDARD_STREAM));
  };
  if (uses_stream(inputs) > 1) {
    throw CLI::ValidationError("standard input (-) can be read only once");
  }
  if (uses_stream(outputs) > 1) {
    throw CLI::ValidationError("only one output can go to standard output (-)");
  }
}

}  // namespace zorpkg
