// A subcommand of zorpkg: its own options, filled in by the command line,
// and what it does with them. Each lives in its own file under commands/
// and is listed once in commands/registry.cpp.
#pragma once

#include "command_io.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorpkg {

// Exit statuses: 0 success, 1 an input was rejected or a file could not be
// read or written, 2 the command line itself is wrong. diff is the
// exception: it exits with 1 when the files differ and 2 when they could not
// be compared, as well as for a wrong command line.
inline constexpr int EXIT_REJECTED = 1;
inline constexpr int EXIT_USAGE = 2;

class Command {
 public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  virtual ~Command() = default;

  // Gives `command` (the subcommand made for this one) its description,
  // options and positionals, bound to members of this object, which must
  // outlive the parse.
  virtual void define(CLI::App& command) = 0;
  // Checks that the parsed values need together and that CLI11 cannot
  // express; throws CLI::ValidationError, which is a usage error.
  virtual void check() const {}
  // Does the work once the command line is parsed; returns the exit status.
  [[nodiscard]] virtual int run() = 0;
};

struct CommandEntry {
  // The word on the command line.
  std::string_view name;
  std::unique_ptr<Command> (*make)();
};

// Every command, in the order the help lists them.
[[nodiscard]] std::span<const CommandEntry> all_commands();

// "unknown command 'NAME'", with the nearest command's name when one is
// near enough to be what was meant.
[[nodiscard]] std::string unknown_command(std::string_view name);

// Prints "zorpkg: error: " and the error's message (naming its file, if it
// has one), with where it lies, and returns EXIT_REJECTED.
int fail(const zor::PackageError& error);
// EXIT_SUCCESS, or what fail returns for the error.
int report(const zor::Result<void>& result);

// Standard input can be read only once, and standard output holds only one
// document: throws CLI::ValidationError when `inputs` or `outputs` name "-"
// more than once.
void check_standard_streams(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

}  // namespace zorpkg
