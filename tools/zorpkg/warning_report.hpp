// The warnings of a package where a command does its work on one (pack,
// profile): printed on standard error beside what the command does, or with
// --strict a reason to refuse it.
#pragma once

#include <zor/package/error.hpp>
#include <zor/package/model.hpp>

#include <CLI/CLI.hpp>

#include <string>

namespace zorpkg {

struct WarningOptions {
  bool strict = false;
  bool quiet = false;
};

// Adds --strict and -q,--quiet to `command`, bound to `options`, which must
// outlive the parse.
void add_warning_options(CLI::App& command, WarningOptions& options);

// Prints the warnings about `application`, whose file is `file` (the JSON or
// package it came from), on standard error as "zorpkg: warning: FILE:
// MESSAGE" and "  at LOCATION (KIND)", unless `options` say quiet. With
// --strict, warnings fail as one Invalid error naming the file and their
// count ("2 warnings with --strict"). Fails with Io when memory runs out.
[[nodiscard]] zor::Result<void> report_warnings(const std::string& file, const zor::Application& application,
                                                const WarningOptions& options);

}  // namespace zorpkg
