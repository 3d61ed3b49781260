/*
 * Connects package warnings to a command's options. add_warning_options binds --strict and --quiet
 * to a WarningOptions; report_warnings, called after the parse, computes the warnings, prints them
 * unless quiet is set, and then fails under strict if there are any. The two flags are
 * independent: with both set, nothing is printed but the command still fails.
 */
#include "warning_report.hpp"

#include "color.hpp"
#include "command_io.hpp"
#include "error_lines.hpp"

#include <zor/package/warnings.hpp>

#include <fmt/format.h>

#include <cstdio>

namespace zorpkg {

void add_warning_options(CLI::App& command, WarningOptions& options) {
  command.add_flag("--strict", options.strict, "Refuse a package with warnings: values that break no rule but are "
                                               "almost certainly wrong (see zorpkg validate)");
  command.add_flag("-q,--quiet", options.quiet, "Do not print the package's warnings");
}

zor::Result<void> report_warnings(const std::string& file, const zor::Application& application,
                                  const WarningOptions& options) {
  auto warnings = zor::package_warnings(application);
  if (!warnings) {
    // If computing the warnings fails, that error is passed on unchanged before anything is
    // printed.
    return zor::forward_error(std::move(warnings));
  }
  const auto name = input_name(file);
  if (!options.quiet) {
    std::string text;
    for (const auto& warning : *warnings) {
      text += labelled_line("zorpkg: ", warning_label(), fmt::format("{}: {}", name, warning.message));
      text += text_line(fmt::format("  at {} ({})", warning.location, zor::warning_name(warning.kind)));
    }
    // Written whole: a message may hold a NUL.
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  // An empty warning list never fails, even with --strict; one warning reads "1 warning with
  // --strict".
  if (options.strict && !warnings->empty()) {
    return std::unexpected(zor::PackageError::invalid(fmt::format("{} warning{} with --strict", warnings->size(),
                                                                  warnings->size() == 1 ? "" : "s"))
                               .in_file(name));
  }
  return {};
}

}  // namespace zorpkg
