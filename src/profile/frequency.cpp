#include <zor/package/frequency.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace zor {
namespace {

// A decimal number as its significant digits (no leading or trailing
// zeros; empty for zero) times ten to the power `exponent`.
struct DecimalNumber {
  std::string digits;
  std::int64_t exponent = 0;
};

// Reads digits[.digits][(e|E)[+|-]digits] filling all of `text`; nothing
// when the text has another form.
std::optional<DecimalNumber> parse_decimal(std::string_view text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto mantissa_end = text.find_first_of("eE");
  const auto mantissa = text.substr(0, mantissa_end);
  const auto point = mantissa.find('.');
  const auto whole = mantissa.substr(0, point);
  const auto fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !std::ranges::all_of(whole, is_digit) ||
      !std::ranges::all_of(fraction, is_digit)) {
    return std::nullopt;
  }
  // An exponent too large for the counter only says whether the number is
  // huge or tiny; the limit keeps the sums below from overflowing.
  constexpr std::int64_t exponent_limit = 1'000'000;
  std::int64_t exponent = 0;
  if (mantissa_end != std::string_view::npos) {
    auto written = text.substr(mantissa_end + 1);
    const bool negative = written.starts_with('-');
    if (negative || written.starts_with('+')) {
      written.remove_prefix(1);
    }
    if (written.empty() || !std::ranges::all_of(written, is_digit)) {
      return std::nullopt;
    }
    const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), exponent);
    if (error != std::errc{} || exponent > exponent_limit) {
      exponent = exponent_limit;
    }
    exponent = negative ? -exponent : exponent;
  }
  DecimalNumber number{.digits = std::string(whole) + std::string(fraction),
                       .exponent = exponent - static_cast<std::int64_t>(fraction.size())};
  number.digits.erase(0, std::min(number.digits.find_first_not_of('0'), number.digits.size()));
  while (!number.digits.empty() && number.digits.back() == '0') {
    number.digits.pop_back();
    ++number.exponent;
  }
  return number;
}

// The unit at the end of a frequency and its power of ten; hertz when there
// is none.
std::pair<std::string_view, int> frequency_unit(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, int>, 4> units{
      {{"ghz", 9}, {"mhz", 6}, {"khz", 3}, {"hz", 0}}};
  const auto lower_end = [&](std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::ranges::equal(text.substr(text.size() - suffix.size()), suffix, {},
                              [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  };
  for (const auto& unit : units) {
    if (lower_end(unit.first)) {
      return {text.substr(text.size() - unit.first.size()), unit.second};
    }
  }
  return {{}, 0};
}

}  // namespace

std::expected<std::uint64_t, FrequencyTextError> parse_frequency(std::string_view text) {
  constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
  const auto [unit, unit_power] = frequency_unit(text);
  const auto number = parse_decimal(text.substr(0, text.size() - unit.size()));
  if (!number) {
    return std::unexpected(FrequencyTextError::NotANumber);
  }
  if (number->digits.empty()) {
    return 0;
  }
  const auto exponent = number->exponent + unit_power;
  if (exponent < 0) {
    return std::unexpected(FrequencyTextError::Fraction);
  }
  // More than twenty digits in all are past the largest value; fewer are
  // checked as they are multiplied.
  if (static_cast<std::int64_t>(number->digits.size()) + exponent > 20) {
    return std::unexpected(FrequencyTextError::OutOfRange);
  }
  const auto& digits = number->digits;
  std::uint64_t hertz = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), hertz).ec != std::errc{}) {
    return std::unexpected(FrequencyTextError::OutOfRange);
  }
  for (std::int64_t power = 0; power < exponent; ++power) {
    if (hertz > maximum / 10) {
      return std::unexpected(FrequencyTextError::OutOfRange);
    }
    hertz *= 10;
  }
  return hertz;
}

}  // namespace zor
