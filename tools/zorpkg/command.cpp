#include "command.hpp"
#include "error_lines.hpp"
#include "suggest.hpp"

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
  const auto nearest = nearest_name(name, names);
  return nearest ? fmt::format("unknown command '{}' (did you mean '{}'?)", name, *nearest)
                 : fmt::format("unknown command '{}'", name);
}

int fail(const CommandError& error) {
  std::fprintf(stderr, "zorpkg: error: %s\n%s", error.message().c_str(), where_line(error.error).c_str());
  return EXIT_REJECTED;
}

int report(const CommandResult<void>& result) { return result ? EXIT_SUCCESS : fail(result.error()); }

void check_standard_streams(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  const auto uses_stream = [](const std::vector<std::string>& names) {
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
