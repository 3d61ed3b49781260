/*
 * Works out the width help text is wrapped to and lays CLI11 help out with it. help_width picks
 * the width from the terminal, then from COLUMNS, then 80. wrap_text breaks text at spaces to fit
 * that width. WrappingFormatter routes each option, subcommand and app description through row or
 * wrap_text, so wrapped lines line up under the description column.
 */
#include "help_format.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace zorpkg {

std::size_t help_width() {
  constexpr std::size_t fallback = 80;
  constexpr std::size_t narrowest = 40;
  std::size_t width = fallback;
  winsize size{};
  // ioctl is asked only when standard output is a terminal; a column count of zero falls through
  // to COLUMNS.
  if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    width = size.ws_col;
  } else if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    const std::string_view text(columns);
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole variable must be a positive number: "120x" or "0" leaves the fallback of 80.
    if (error == std::errc() && end == text.data() + text.size() && value > 0) {
      width = value;
    }
  }
  // Even a 20-column terminal gets 40.
  return std::max(width, narrowest);
}

std::string wrap_text(std::string_view text, std::size_t width, std::size_t indent) {
  // room is what a line holds after the indent, and never less than 10: width 80 with indent 30
  // gives 50; width 35 with indent 30 gives 10.
  const std::size_t room = width > indent + 10 ? width - indent : 10;
  std::string out;
  // The loop runs while start <= size, so text that ends in '\n' gets one last empty paragraph and
  // keeps its newline; find's npos is clamped to size, and start = size + 1 ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    auto paragraph = text.substr(start, end - start);
    if (start > 0) {
      out += '\n';
      out.append(indent, ' ');
    }
    std::size_t line = 0;
    while (!paragraph.empty()) {
      const auto space = paragraph.find(' ');
      const auto word = paragraph.substr(0, space);
      // line counts from 0 even on the first line, which the caller has already filled up to the
      // indent.
      if (line > 0 && line + 1 + word.size() > room) {
        out += '\n';
        out.append(indent, ' ');
        line = 0;
      } else if (line > 0) {
        out += ' ';
        ++line;
      }
      out += word;
      line += word.size();
      paragraph = space == std::string_view::npos ? std::string_view() : paragraph.substr(space + 1);
    }
    start = end + 1;
  }
  return out;
}

std::string WrappingFormatter::row(const std::string& name, const std::string& description) const {
  const std::size_t column = get_column_width();
  std::string out = "  " + name;
  if (!description.empty()) {
    // A name of 28 characters or more, with its two leading spaces, reaches column 30, so its
    // description starts on the next line at the column.
    if (out.size() >= column) {
      out += '\n';
      out.append(column, ' ');
    } else {
      out.append(column - out.size(), ' ');
    }
    out += wrap_text(description, width_, column);
  }
  return out + "\n";
}

std::string WrappingFormatter::make_option(const CLI::Option* option, bool is_positional) const {
  return row(make_option_name(option, is_positional) + make_option_opts(option), make_option_desc(option));
}

std::string WrappingFormatter::make_subcommand(const CLI::App* command) const {
  // The listing takes the first line of a description; the command's own
  // help has it all.
  const auto& description = command->get_description();
  // With no newline, find gives npos and substr keeps the whole description.
  return row(command->get_display_name(true), description.substr(0, description.find('\n')));
}

std::string WrappingFormatter::make_description(const CLI::App* app) const {
  const auto description = CLI::Formatter::make_description(app);
  // The text is wrapped without its last character, the newline, which is put back afterwards.
  return description.empty() ? description : wrap_text(description.substr(0, description.size() - 1), width_, 0) + "\n";
}

}  // namespace zorpkg
