// The names of an enumeration's values, kept in one table per enumeration
// so that what prints a value, what parses it back (a command-line choice,
// a Python argument) and what lists the choices in a message all agree.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zor {

// A constant table of each value of `Enum` with its name, in the order the
// names are listed to people. Names are unique; a value missing from the
// table (one cast from an integer) has no name.
template <class Enum, std::size_t N>
struct NameTable {
  // Each value with its name.
  std::array<std::pair<Enum, std::string_view>, N> entries;

  // The name of `value`, or an empty view for a value the table lacks.
  [[nodiscard]] constexpr std::string_view name(Enum value) const noexcept {
    for (const auto& [entry, entry_name] : entries) {
      if (entry == value) {
        return entry_name;
      }
    }
    return {};
  }

  // The value named exactly `text` (case matters), or nothing.
  [[nodiscard]] constexpr std::optional<Enum> from_name(std::string_view text) const noexcept {
    for (const auto& [entry, entry_name] : entries) {
      if (entry_name == text) {
        return entry;
      }
    }
    return std::nullopt;
  }

  // Every name, in the table's order: the choices of an option.
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> all;
    all.reserve(N);
    for (const auto& entry : entries) {
      all.emplace_back(entry.second);
    }
    return all;
  }

  // Every name joined by ", ": "cycles, steps, mean, max, name".
  [[nodiscard]] std::string listed() const {
    std::string text;
    for (const auto& entry : entries) {
      text += text.empty() ? "" : ", ";
      text += entry.second;
    }
    return text;
  }
};

// The table of `entries`, its size counted:
// `name_table<Order>({{Order::Cycles, "cycles"}, {Order::Name, "name"}})`.
template <class Enum, std::size_t N>
[[nodiscard]] constexpr NameTable<Enum, N> name_table(const std::pair<Enum, std::string_view> (&entries)[N]) {
  NameTable<Enum, N> table{};
  for (std::size_t i = 0; i < N; ++i) {
    table.entries[i] = entries[i];
  }
  return table;
}

}  // namespace zor
