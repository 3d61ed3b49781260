// The order in which people read names with numbers in them: "op2" before
// "op10", "tile 9" before "tile 10".
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <string_view>

namespace zor {

// Compares `a` and `b` run by run: runs of decimal digits by their value,
// everything else byte by byte. Names equal in that order ("op01", "op1")
// fall back to their bytes, so that the order is total and every output
// that sorts by it agrees.
[[nodiscard]] inline std::strong_ordering natural_compare(std::string_view a, std::string_view b) noexcept {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // The digits of a run from `at`, without leading zeros.
  const auto number_at = [&](std::string_view text, std::size_t& at) {
    const auto start = at;
    while (at < text.size() && is_digit(text[at])) {
      ++at;
    }
    auto digits = text.substr(start, at - start);
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    return digits;
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      const auto x = number_at(a, i);
      const auto y = number_at(b, j);
      // Without leading zeros, the longer number is the larger.
      if (const auto by_length = x.size() <=> y.size(); by_length != 0) {
        return by_length;
      }
      if (const auto by_digits = x <=> y; by_digits != 0) {
        return by_digits;
      }
      continue;
    }
    if (a[i] != b[j]) {
      return static_cast<unsigned char>(a[i]) <=> static_cast<unsigned char>(b[j]);
    }
    ++i;
    ++j;
  }
  if (const auto by_rest = (a.size() - i) <=> (b.size() - j); by_rest != 0) {
    return by_rest;
  }
  return a <=> b;
}

[[nodiscard]] inline bool natural_less(std::string_view a, std::string_view b) noexcept {
  return natural_compare(a, b) < 0;
}

}  // namespace zor
