// zorpkg: inspects, converts and builds application packages and profile
// reports from the command line.
#include "color.hpp"
#include "command.hpp"
#include "help_format.hpp"
#include "json_layout.hpp"
#include "log_sink.hpp"
#include "number_option.hpp"
#include "reference_pages.hpp"

#include <zor/package/model.hpp>
#include <zor/package/suggest.hpp>
#include <zor/package/version.hpp>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

void install_log_sink(int verbosity) {
  if (verbosity > 0) {
    const auto minimum = verbosity > 1 ? zor::log::Level::Trace : zor::log::Level::Debug;
    zor::log::set_sink(std::make_shared<zorpkg::StreamSink>(stderr, minimum));
  }
}

// The first argument that is neither an option of zorpkg itself nor the
// value of one: the command's name, if there is one.
std::optional<std::string_view> command_word(const CLI::App& app, std::span<char*> arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!argument.starts_with('-') || argument == zorpkg::STANDARD_STREAM) {
      return argument;
    }
    const auto* option = argument.contains('=') ? nullptr : app.get_option_no_throw(std::string(argument));
    if (option != nullptr && option->get_items_expected_max() > 0) {
      ++i;
    }
  }
  return std::nullopt;
}

// What --version prints: the tool's version, the library's it runs with and
// the schema versions of the files they write and read.
std::string version_text() {
  return fmt::format(
      "zorpkg {}\n"
      "library {}\n"
      "package schema {}\n"
      "profile schema {} (reads 1 to {})",
      ZORPKG_VERSION, zor::library_version(), zor::PACKAGE_SCHEMA_VERSION, zor::PROFILE_SCHEMA_VERSION,
      zor::PROFILE_SCHEMA_VERSION);
}

// `zorpkg --generate-reference man|bash|zsh`, which the build runs to write
// the manual page and the completions; not a user's option, so neither the
// help nor the completions show it.
std::optional<int> generate_reference(const CLI::App& app, std::span<char*> arguments) {
  if (arguments.size() != 3 || std::string_view(arguments[1]) != "--generate-reference") {
    return std::nullopt;
  }
  const std::string_view kind = arguments[2];
  std::string text;
  if (kind == "man") {
    text = zorpkg::man_page(app, ZORPKG_VERSION);
  } else if (kind == "bash") {
    text = zorpkg::bash_completion(app);
  } else if (kind == "zsh") {
    text = zorpkg::zsh_completion(app);
  } else {
    std::fputs("zorpkg: error: --generate-reference takes man, bash or zsh\n", stderr);
    return zorpkg::EXIT_USAGE;
  }
  return zorpkg::report(zorpkg::print(text));
}

// The long options ("--name") of zorpkg and of its commands that the help
// shows.
std::vector<std::string> long_option_names(const CLI::App& app) {
  std::vector<std::string> names;
  const auto add_names = [&](const CLI::App& owner) {
    for (const auto* option : owner.get_options([](const CLI::Option* option) {
           return option->nonpositional() && !option->get_group().empty();
         })) {
      for (const auto& name : option->get_lnames()) {
        names.push_back("--" + name);
      }
    }
  };
  add_names(app);
  for (const auto* command : app.get_subcommands()) {
    add_names(*command);
  }
  return names;
}

// The arguments before any "--" that look like long options but are no
// option of zorpkg or of any of its commands.
std::vector<std::string> unknown_long_options(const CLI::App& app, std::span<char*> arguments) {
  const auto names = long_option_names(app);
  std::vector<std::string> unknown;
  for (const std::string_view argument : arguments.subspan(1)) {
    if (argument == "--") {
      break;
    }
    const auto name = argument.substr(0, argument.find('='));
    if (name.starts_with("--") && name.size() > 2 && std::ranges::find(names, name) == names.end() &&
        name != "--help") {
      unknown.emplace_back(argument);
    }
  }
  return unknown;
}

// CLI11's complaint about arguments it did not expect, with the nearest
// option of the command (or of zorpkg) for each that looks like one.
std::string with_suggestions(const CLI::App& app, const CLI::Error& error) {
  std::string message = error.what();
  const auto* extras = dynamic_cast<const CLI::ExtrasError*>(&error);
  if (extras == nullptr) {
    return message;
  }
  const auto names = long_option_names(app);
  const std::vector<std::string_view> known(names.begin(), names.end());
  const auto colon = message.find(": ");
  if (colon == std::string::npos) {
    return message;
  }
  // Each argument named, with the option meant after it where one is near.
  std::string named;
  bool suggested = false;
  std::string_view rest = std::string_view(message).substr(colon + 2);
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const auto word = rest.substr(0, space);
    named += named.empty() ? "" : " ";
    named += word;
    if (word.starts_with("--")) {
      if (const auto nearest = zor::nearest_name(word.substr(0, word.find('=')), known)) {
        named += fmt::format(" (did you mean {}?)", *nearest);
        suggested = true;
      }
    }
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return suggested ? message.substr(0, colon + 2) + named : message;
}

int run(int argc, char** argv) {
  CLI::App app(
      "Inspects, converts and builds application packages and profile reports.\n"
      "A file name of - reads standard input or writes standard output.",
      "zorpkg");
  app.set_version_flag("--version", version_text(), "Print the versions of zorpkg, its library and the file schemas");
  app.require_subcommand(1);
  app.fallthrough();
  app.formatter(std::make_shared<zorpkg::WrappingFormatter>(zorpkg::help_width()));
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    return "zorpkg: " + zorpkg::error_label() + " " + with_suggestions(*failed, error) +
           "\nRun with --help for more information.\n";
  });

  int verbosity = 0;
  std::uint64_t max_input = zor::DEFAULT_MAX_INPUT_BYTES;
  app.add_flag("-v,--verbose", verbosity,
               "Print the library's log events on standard error; -vv includes TRACE events");
  zorpkg::add_size_option(
      app, "--max-input", max_input,
      "Refuse an input (or a message) larger than SIZE bytes; K, M, G and T multiply by powers of 1024 (default 4G)");
  std::string color = "auto";
  app.add_option("--color", color,
                 "Colour errors, warnings and diff's findings: always, never, or auto (the default: when the output "
                 "is a terminal and NO_COLOR is not set)")
      ->check(CLI::IsMember(zorpkg::COLOR_CHOICE_NAMES.names()))
      ->type_name("WHEN");
  bool compact = false;
  app.add_flag("--compact", compact, "Print JSON on one line instead of indented");

  std::vector<std::pair<CLI::App*, std::unique_ptr<zorpkg::Command>>> commands;
  for (const auto& entry : zorpkg::all_commands()) {
    auto command = entry.make();
    auto* subcommand = app.add_subcommand(std::string(entry.name));
    command->define(*subcommand);
    commands.emplace_back(subcommand, std::move(command));
  }

  const auto arguments = std::span(argv, static_cast<std::size_t>(argc));
  if (const auto generated = generate_reference(app, arguments)) {
    return *generated;
  }
  try {
    // CLI11 would take an unknown name for a stray argument. Where a
    // misspelt option comes before it, the name is likelier that option's
    // value ("--colr never info"), and the option the fault to name.
    if (const auto word = command_word(app, arguments);
        word && std::ranges::none_of(commands,
                                     [&](const auto& known) { return known.first->check_name(std::string(*word)); })) {
      if (const auto unknown = unknown_long_options(app, arguments); !unknown.empty()) {
        throw CLI::ExtrasError(unknown);
      }
      throw CLI::ValidationError(zorpkg::unknown_command(*word));
    }
    app.parse(argc, argv);
    for (const auto& [subcommand, command] : commands) {
      if (subcommand->parsed()) {
        command->check();
      }
    }
  } catch (const CLI::RequiredError& error) {
    // A misspelt option is the likelier fault, and what it was meant to be
    // the more useful answer: "info --bindigs" lacks its package only
    // because the option was not taken.
    const auto unknown = unknown_long_options(app, arguments);
    const int status = unknown.empty() ? app.exit(error) : app.exit(CLI::ExtrasError(unknown));
    return status == 0 ? EXIT_SUCCESS : zorpkg::EXIT_USAGE;
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? EXIT_SUCCESS : zorpkg::EXIT_USAGE;
  }

  zorpkg::set_color_choice(zorpkg::COLOR_CHOICE_NAMES.from_name(color).value_or(zorpkg::ColorChoice::Auto));
  zorpkg::set_json_layout(compact ? zorpkg::JsonLayout::Compact : zorpkg::JsonLayout::Indented);
  install_log_sink(verbosity);
  zorpkg::set_input_limit(max_input);
  const auto parsed = std::ranges::find_if(commands, [](const auto& known) { return known.first->parsed(); });
  return parsed->second->run();
}

}  // namespace

int main(int argc, char** argv) {
  zor::remove_outputs_on_signals();
  int status = zorpkg::EXIT_REJECTED;
  try {
    status = run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Reported without allocating; outputs in progress are dropped.
    std::fputs("zorpkg: error: out of memory\n", stderr);
  } catch (const std::length_error&) {
    std::fputs("zorpkg: error: out of memory\n", stderr);
  }
  // What went to standard output counts only once it is out, so that
  // `zorpkg --help > /dev/full` fails.
  if (auto finished = zor::finish_standard_output(); !finished) {
    status = std::max(status, zorpkg::fail(std::move(finished.error()).in_file(zorpkg::output_name("-"))));
  }
  return status;
}
