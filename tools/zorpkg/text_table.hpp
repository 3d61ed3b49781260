// Aligned text tables and the number forms people read at a glance.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorpkg {

enum class Align : std::uint8_t { Left, Right };

struct TableColumn {
  std::string header;
  Align align;
};

// Columns padded to their widest cell, two spaces apart, trailing blanks
// trimmed; every row has one cell per column. Cells are shown as printable
// (terminal_text.hpp) shows them.
struct TextTable {
  std::vector<TableColumn> columns;
  std::vector<std::vector<std::string>> rows;

  void render_to(std::string& out) const;
};

// The title line of a table of ranked rows: "By operation (by cycles)", or
// "By operation (10 of 57, by cycles)" when only `shown` of `all` rows are.
[[nodiscard]] std::string table_title(std::string_view what, std::size_t shown, std::size_t all,
                                      std::string_view order);

// The first `top` of `rows`; all of them for 0.
template <class Row>
[[nodiscard]] std::span<const Row> first_rows(const std::vector<Row>& rows, std::size_t top) {
  return std::span<const Row>(rows).first(top == 0 ? rows.size() : std::min(top, rows.size()));
}

// 1234567 as "1,234,567".
[[nodiscard]] std::string grouped(std::uint64_t number);

// `cycles` at `clock_hz` in the unit that keeps three significant digits
// readable: "812 ns", "1.25 µs", "37.5 ms", "2.10 s"; "-" at clock rate 0.
[[nodiscard]] std::string duration(std::uint64_t cycles, std::uint64_t clock_hz);

// 0.4567 as "45.7 %".
[[nodiscard]] std::string percent(double share);

}  // namespace zorpkg
