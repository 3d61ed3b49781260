/*
 * Generates reference material from the CLI11 definition of the program and its commands: a roff
 * man page, a bash completion script and a zsh completion script. Small helpers read what each
 * output needs from an option: whether it is visible, whether it takes a value, its fixed choices
 * parsed from its type name, and its names with dashes. Text is escaped for roff or for zsh single
 * quotes before it goes in. Every generator walks the program's own options and then each direct
 * subcommand, so the outputs stay in step with the command line.
 */
#include "reference_pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace zorpkg {
namespace {

// Options a user can see: not the hidden group, and not positionals.
std::vector<const CLI::Option*> visible_options(const CLI::App& app) {
  // An option in the empty group is hidden in CLI11, so it is left out here.
  return app.get_options(
      [](const CLI::Option* option) { return option->nonpositional() && !option->get_group().empty(); });
}

std::vector<const CLI::Option*> positionals(const CLI::App& app) {
  return app.get_options([](const CLI::Option* option) { return !option->nonpositional(); });
}

std::vector<const CLI::App*> commands(const CLI::App& app) {
  // Every direct subcommand, with no filtering; subcommands of subcommands are not reached.
  return app.get_subcommands([](const CLI::App*) { return true; });
}

// A flag expects at most zero items, so only options with values pass.
bool takes_value(const CLI::Option& option) { return option.get_items_expected_max() > 0; }

// The fixed set of values of an option checked against a list of names
// ("TEXT:{kind,operation}" in its type name), or none.
std::vector<std::string> choices(const CLI::Option& option) {
  const auto type = option.get_type_name();
  const auto open = type.find('{');
  const auto close = type.rfind('}');
  // A type name without a brace pair, or with "}" before "{", has no choices.
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return {};
  }
  std::vector<std::string> values;
  std::string rest = type.substr(open + 1, close - open - 1);
  // The pieces between commas are taken, the last one too since start may reach the end. Empty
  // pieces are skipped: "{kind,,phase}" gives kind and phase.
  for (std::size_t start = 0; start <= rest.size();) {
    const auto comma = std::min(rest.find(',', start), rest.size());
    if (comma > start) {
      values.push_back(rest.substr(start, comma - start));
    }
    start = comma + 1;
  }
  return values;
}

// What the value of an option is called: its choices joined by |, or its
// type name without the checks CLI11 appends after a colon.
std::string value_name(const CLI::Option& option) {
  if (const auto values = choices(option); !values.empty()) {
    // For example, choices kind and operation give "kind|operation".
    return fmt::format("{}", fmt::join(values, "|"));
  }
  const auto type = option.get_type_name();
  const auto colon = type.find(':');
  // A type name that begins with a colon keeps what follows it. Without a colon, find gives npos
  // and the whole name is kept, e.g. "TEXT:FILE" gives "TEXT" and "UINT" stays "UINT".
  if (colon == 0) {
    return type.substr(1);
  }
  return type.substr(0, colon);
}

// The names of an option as typed: -o, --output.
std::vector<std::string> option_names(const CLI::Option& option) {
  std::vector<std::string> names;
  // Short names come first, then long ones, as they are listed in the headings and specs.
  for (const auto& name : option.get_snames()) {
    names.push_back("-" + name);
  }
  for (const auto& name : option.get_lnames()) {
    names.push_back("--" + name);
  }
  return names;
}

// ---------------------------------------------------------------- roff

// `text` as roff shows it literally: backslashes and hyphens escaped, and
// a line that would start with a control character guarded.
std::string roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    // A '.' or '\'' at the start of a line would be read as a request, so \& (a zero-width
    // character) is put before it.
    if (line_start && (c == '.' || c == '\'')) {
      out += "\\&";
    }
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // An unescaped hyphen may be set as a hyphen; \- is printed as a plain minus sign, as typed
      // options need.
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// A description whose lines are paragraphs: each after the first starts
// with `break_macro`.
std::string roff_paragraphs(std::string_view text, std::string_view break_macro) {
  std::string out;
  // Each line becomes a paragraph, with the macro before every one but the first: "a\nb" with .br
  // gives "a\n.br\nb\n". Empty text still gives one empty line, and a trailing newline adds an
  // empty paragraph.
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    if (start > 0) {
      out += fmt::format("{}\n", break_macro);
    }
    out += roff(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return out;
}

std::string roff_usage(const CLI::App& command, const std::string& name) {
  // \fI and \fR switch to italic and back to roman.
  std::string line = fmt::format(".B {}\n[\\fIOPTIONS\\fR]", roff(name));
  for (const auto* positional : positionals(command)) {
    // A positional that takes more than one item gets "...", and an optional one is bracketed.
    const auto many = positional->get_items_expected_max() > 1 ? "..." : "";
    line += positional->get_required() ? fmt::format(" \\fI{}\\fR{}", roff(positional->get_name()), many)
                                       : fmt::format(" [\\fI{}\\fR{}]", roff(positional->get_name()), many);
  }
  // A command with subcommands takes a command and its arguments after its own options.
  if (!command.get_subcommands([](const CLI::App*) { return true; }).empty()) {
    line += " \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]";
  }
  return line + "\n";
}

std::string roff_options(const CLI::App& command) {
  std::string out;
  for (const auto* positional : positionals(command)) {
    out += fmt::format(".TP\n\\fI{}\\fR\n{}", roff(positional->get_name()),
                       roff_paragraphs(positional->get_description(), ".br"));
  }
  for (const auto* option : visible_options(command)) {
    std::vector<std::string> names;
    for (const auto& name : option_names(*option)) {
      names.push_back(fmt::format("\\fB{}\\fR", roff(name)));
    }
    auto heading = fmt::format("{}", fmt::join(names, ", "));
    // Only options that take a value have their value name shown, in italic, after their names.
    if (takes_value(*option)) {
      heading += fmt::format(" \\fI{}\\fR", roff(value_name(*option)));
    }
    auto description = option->get_description();
    // A non-empty default is appended to the description, e.g. " (default 10)".
    if (const auto& value = option->get_default_str(); !value.empty()) {
      description += fmt::format(" (default {})", value);
    }
    out += fmt::format(".TP\n{}\n{}", heading, roff_paragraphs(description, ".br"));
  }
  return out;
}

// ---------------------------------------------------------------- shells

std::string words(const std::vector<std::string>& list) { return fmt::format("{}", fmt::join(list, " ")); }

// The names of the options of `command` that take a value.
std::vector<std::string> value_options(const CLI::App& command) {
  std::vector<std::string> names;
  for (const auto* option : visible_options(command)) {
    if (takes_value(*option)) {
      for (auto& name : option_names(*option)) {
        names.push_back(std::move(name));
      }
    }
  }
  return names;
}

std::vector<std::string> all_option_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const auto* option : visible_options(command)) {
    for (auto& name : option_names(*option)) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

// A case statement that completes the values of the options of `command`
// that take a fixed set of them; empty when none does.
std::string bash_choices(const CLI::App& command) {
  // Each arm is keyed on the word before the cursor, so after an option like --by its values are
  // offered and completion ends there.
  std::string arms;
  for (const auto* option : visible_options(command)) {
    if (const auto values = choices(*option); !values.empty()) {
      arms += fmt::format("        {})\n          COMPREPLY=($(compgen -W '{}' -- \"$current\"))\n          return ;;\n",
                          fmt::join(option_names(*option), "|"), words(values));
    }
  }
  // No arms gives an empty string, so the generated script has no empty case statement.
  return arms.empty() ? arms : "      case \"$previous\" in\n" + arms + "      esac\n";
}

// Single quotes for zsh: ' becomes '\'' and the brackets _arguments gives
// meaning to are escaped.
std::string zsh_text(std::string_view text) {
  // The text goes inside single quotes, which cannot hold a quote, so ' closes, adds an escaped
  // quote and reopens. A newline becomes a space, keeping each spec on one line.
  std::string out;
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '[' || c == ']' || c == ':' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The _arguments specs of the options of `command`, each in single quotes.
std::vector<std::string> zsh_option_specs(const CLI::App& command) {
  std::vector<std::string> specs;
  for (const auto* option : visible_options(command)) {
    const bool value = takes_value(*option);
    // A flag may be counted (-vv), and a vector option given again.
    const bool repeats = !value || option->get_items_expected_max() > 1 ||
                         option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
    const auto values = choices(*option);
    // Flags take no argument; options with fixed values list them in parentheses, and every other
    // value is completed as a file, e.g. ":kind|operation:(kind operation)".
    const auto argument = !value            ? std::string()
                          : values.empty() ? fmt::format(":{}:_files", zsh_text(value_name(*option)))
                                           : fmt::format(":{}:({})", zsh_text(value_name(*option)), words(values));
    for (const auto& name : option_names(*option)) {
      // A long name ending in "=" in the spec takes its value in the same word after '=' or in the
      // next word; short names do not get it.
      const auto equals = value && name.starts_with("--") ? "=" : "";
      specs.push_back(fmt::format("'{}{}{}[{}]{}'", repeats ? "*" : "", name, equals,
                                  zsh_text(option->get_description()), argument));
    }
  }
  return specs;
}

// A call of _arguments with `specs`, one a line.
std::string zsh_arguments(std::string_view flags, const std::vector<std::string>& specs, std::string_view indent) {
  // The specs are joined with backslash line continuations, one spec per line at the given indent.
  return fmt::format("{}_arguments {} \\\n{}  {}\n", indent, flags, indent,
                     fmt::join(specs, fmt::format(" \\\n{}  ", indent)));
}

}  // namespace

std::string man_page(const CLI::App& app, std::string_view version) {
  const auto name = app.get_name();
  const auto description = app.get_description();
  // The NAME line reads as a man page's do: lower case, no full stop.
  auto first_line = description.substr(0, description.find('\n'));
  if (first_line.ends_with('.')) {
    first_line.pop_back();
  }
  if (!first_line.empty()) {
    first_line.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(first_line.front())));
  }
  // The header has title ZORPKG, section 1, an empty date, and the program name and version as
  // source.
  std::string page = fmt::format(".TH {} 1 \"\" \"{} {}\" \"User Commands\"\n", "ZORPKG", roff(name), roff(version));
  page += fmt::format(".SH NAME\n{} \\- {}\n", roff(name), roff(first_line));
  page += ".SH SYNOPSIS\n" + roff_usage(app, name);
  page += ".SH DESCRIPTION\n" + roff_paragraphs(description, ".PP");
  page += ".PP\nEach command has its own options, given after its name; `" + roff(name) +
          " help COMMAND' prints them.\n";
  page += ".SH OPTIONS\n" + roff_options(app);
  page += ".SH COMMANDS\n";
  for (const auto* command : commands(app)) {
    page += fmt::format(".SS {}\n", roff(command->get_name()));
    // Each command's synopsis is prefixed with the program name, e.g. "zorpkg info".
    page += roff_usage(*command, name + " " + command->get_name());
    page += ".PP\n" + roff_paragraphs(command->get_description(), ".PP");
    page += roff_options(*command);
  }
  // Fixed sections close the page; they are not read from the command definitions.
  page +=
      ".SH EXIT STATUS\n"
      ".TP\n0\nSuccess.\n"
      ".TP\n1\nAn input was rejected, or a file could not be read or written; for diff, the inputs differ.\n"
      ".TP\n2\nThe command line is wrong; for diff, also inputs that could not be compared.\n"
      ".SH ENVIRONMENT\n"
      ".TP\nNO_COLOR\nWhen set and not empty, output is not coloured unless \\fB\\-\\-color=always\\fR asks for "
      "it.\n"
      ".TP\nCOLUMNS\nThe width to which help is wrapped when standard output is not a terminal that says its "
      "width.\n";
  return page;
}

std::string bash_completion(const CLI::App& app) {
  std::vector<std::string> names;
  for (const auto* command : commands(app)) {
    names.push_back(command->get_name());
  }
  std::string arms;
  for (const auto* command : commands(app)) {
    arms += fmt::format("    {})\n{}", command->get_name(), bash_choices(*command));
    // help completes command names and stops there. Every other command sets its options and falls
    // to the script's tail, which offers them for a word starting with '-' and files otherwise.
    arms += command->get_name() == "help"
                ? "      COMPREPLY=($(compgen -W \"$commands\" -- \"$current\"))\n      return ;;\n"
                : fmt::format("      options='{}'\n      ;;\n", words(all_option_names(*command)));
  }
  // The script scans the words before the cursor, skipping the word after a global option that
  // takes a value; the first word not starting with '-' is the command. The value options are
  // padded with spaces so the *" word "* test matches whole words only. Before any command, it
  // offers files after such an option, global options for a dash word, and command names
  // otherwise; an unknown command gets nothing. Doubled braces are literal braces for fmt.
  return fmt::format(
      "# bash completion for {0}; generated from its command definitions.\n"
      "_{0}() {{\n"
      "  local current=${{COMP_WORDS[COMP_CWORD]}}\n"
      "  local previous=${{COMP_WORDS[COMP_CWORD-1]}}\n"
      "  local commands='{1}'\n"
      "  local global_options='{2}'\n"
      "  local global_value_options=' {3} '\n"
      "  local command='' options i\n"
      "  COMPREPLY=()\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    if [[ $global_value_options == *\" ${{COMP_WORDS[i]}} \"* ]]; then\n"
      "      ((i++))\n"
      "    elif [[ ${{COMP_WORDS[i]}} != -* ]]; then\n"
      "      command=${{COMP_WORDS[i]}}\n"
      "      break\n"
      "    fi\n"
      "  done\n"
      "  case \"$command\" in\n"
      "    '')\n"
      "{4}"
      "      if [[ $global_value_options == *\" $previous \"* ]]; then\n"
      "        COMPREPLY=($(compgen -f -- \"$current\"))\n"
      "      elif [[ $current == -* ]]; then\n"
      "        COMPREPLY=($(compgen -W \"$global_options\" -- \"$current\"))\n"
      "      else\n"
      "        COMPREPLY=($(compgen -W \"$commands\" -- \"$current\"))\n"
      "      fi\n"
      "      return ;;\n"
      "{5}"
      "    *)\n"
      "      return ;;\n"
      "  esac\n"
      "  if [[ $current == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$current\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -f -- \"$current\"))\n"
      "  fi\n"
      "}}\n"
      "complete -o filenames -F _{0} {0}\n",
      app.get_name(), words(names), words(all_option_names(app)), words(value_options(app)),
      bash_choices(app), arms);
}

std::string zsh_completion(const CLI::App& app) {
  const auto name = app.get_name();
  std::string command_list;
  for (const auto* command : commands(app)) {
    const auto& description = command->get_description();
    // Each entry is 'name:summary' for _describe, with the summary cut to the description's first
    // line.
    command_list += fmt::format("    '{}:{}'\n", command->get_name(),
                                zsh_text(description.substr(0, description.find('\n'))));
  }
  const auto command_spec = fmt::format("'1:command:_{}_commands'", name);
  std::string arms;
  for (const auto* command : commands(app)) {
    auto specs = zsh_option_specs(*command);
    // help takes a command name as its argument; every other command takes files.
    specs.push_back(command->get_name() == "help" ? command_spec : "'*:file:_files'");
    // -s lets single-letter options be stacked in one word.
    arms += fmt::format("    {})\n{}      ;;\n", command->get_name(), zsh_arguments("-s", specs, "      "));
  }
  auto specs = zsh_option_specs(app);
  specs.push_back(command_spec);
  // The top level completes its own options and the command at position 1. It leaves the rest to
  // state "arguments", where zsh shifts the words so $words[1] is the command the case dispatches
  // on.
  specs.emplace_back("'*::argument:->arguments'");
  return fmt::format(
      "#compdef {0}\n"
      "# zsh completion for {0}; generated from its command definitions.\n"
      "_{0}_commands() {{\n"
      "  local -a commands\n"
      "  commands=(\n{1}  )\n"
      "  _describe -t commands command commands\n"
      "}}\n"
      "_{0}() {{\n"
      "  local curcontext=$curcontext state line\n"
      "{2}"
      "  [[ $state == arguments ]] || return\n"
      "  case $words[1] in\n"
      "{3}"
      "  esac\n"
      "}}\n"
      "_{0} \"$@\"\n",
      name, command_list, zsh_arguments("-C -s", specs, "  "), arms);
}

}  // namespace zorpkg
