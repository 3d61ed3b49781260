/*
 * Renders a TextTable and formats the numbers its cells hold. render_to escapes a copy of every
 * cell first, so column widths are measured on the text that is actually printed. It then sizes
 * each column from its header and cells and writes the header line before the rows. The other
 * functions are standalone formatters: a title with an optional count, digit grouping, a duration
 * in a fitting unit and a percentage.
 */
#include "text_table.hpp"
#include "terminal_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace zorpkg {

void TextTable::render_to(std::string& out) const {
  // The escaping works on a copy because the method is const and the table's own cells stay raw.
  std::vector<std::vector<std::string>> shown = rows;
  for (auto& row : shown) {
    for (auto& cell : row) {
      cell = printable(cell);
    }
  }
  std::vector<std::size_t> widths(columns.size());
  // Cells are measured in code points, so "µs" counts as two.
  const auto width_of = [](const std::string& text) {
    // Counts every byte outside 0x80..0xbf, since those are UTF-8 continuation bytes.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char character) { return (static_cast<unsigned char>(character) & 0xc0U) != 0x80U; }));
  };
  for (std::size_t column = 0; column < columns.size(); ++column) {
    widths[column] = width_of(columns[column].header);
    for (const auto& row : shown) {
      // A row with fewer cells than columns makes at() throw std::out_of_range; cells beyond the
      // last column are ignored.
      widths[column] = std::max(widths[column], width_of(row.at(column)));
    }
  }
  const auto render_row = [&](const auto& cell_of) {
    std::string line;
    for (std::size_t column = 0; column < columns.size(); ++column) {
      const std::string& cell = cell_of(column);
      // widths holds the maximum over the header and all cells, so this subtraction cannot go
      // below zero.
      const std::string padding(widths[column] - width_of(cell), ' ');
      line += column == 0 ? "" : "  ";
      line += columns[column].align == Align::Left ? cell + padding : padding + cell;
    }
    // For an all-blank line, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  };
  render_row([&](std::size_t column) -> const std::string& { return columns[column].header; });
  for (const auto& row : shown) {
    render_row([&](std::size_t column) -> const std::string& { return row[column]; });
  }
}

std::string table_title(std::string_view what, std::size_t shown, std::size_t all, std::string_view order) {
  if (shown == all) {
    return fmt::format("{} (by {})\n", what, order);
  }
  return fmt::format("{} ({} of {}, by {})\n", what, shown, all, order);
}

std::string grouped(std::uint64_t number) {
  const auto digits = std::to_string(number);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t index = 0; index < digits.size(); ++index) {
    // A comma goes before each digit that has a multiple of three digits after it: for "1234567",
    // index 1 (six left) and index 4 (three left) give "1,234,567".
    if (index > 0 && (digits.size() - index) % 3 == 0) {
      out += ',';
    }
    out += digits[index];
  }
  return out;
}

std::string duration(std::uint64_t cycles, std::uint64_t clock_hz) {
  if (clock_hz == 0) {
    return "-";
  }
  const double seconds = static_cast<double>(cycles) / static_cast<double>(clock_hz);
  static constexpr std::array<std::pair<double, std::string_view>, 4> UNITS{
      {{1, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}}};
  for (const auto& [scale, unit] : UNITS) {
    // The first unit that the value reaches is chosen, and ns takes everything smaller, zero
    // included. For example, 1250 cycles at 1e9 Hz is 1.25e-6 s, which gives "1.25 µs".
    if (seconds >= scale || unit == "ns") {
      const double value = seconds / scale;
      const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
      return fmt::format("{:.{}f} {}", value, decimals, unit);
    }
  }
  return "-";
}

std::string percent(double share) { return fmt::format("{:.1f} %", share * 100); }

}  // namespace zorpkg
