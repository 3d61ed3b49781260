// The layout of --help (and of `zorpkg help`): descriptions wrapped at word
// boundaries to the terminal's width (COLUMNS, or 80 when neither says),
// each option's description in a column of its own.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace zorpkg {

// The width help is wrapped to: the terminal's, when standard output is
// one; else COLUMNS when it holds a number; else 80. Never under 40.
[[nodiscard]] std::size_t help_width();

// `text` broken at spaces into lines of at most `width` characters (a word
// longer than that stands alone), each after `indent` spaces but the first,
// which starts where the caller's line is; its own newlines are kept.
[[nodiscard]] std::string wrap_text(std::string_view text, std::size_t width, std::size_t indent);

class WrappingFormatter final : public CLI::Formatter {
 public:
  explicit WrappingFormatter(std::size_t width) : width_(width) { column_width(30); }

  std::string make_option(const CLI::Option* option, bool is_positional) const override;
  std::string make_subcommand(const CLI::App* command) const override;
  std::string make_description(const CLI::App* app) const override;

 private:
  // "  NAME" padded to the column, then the description wrapped beside it.
  [[nodiscard]] std::string row(const std::string& name, const std::string& description) const;

  std::size_t width_;
};

}  // namespace zorpkg
