#include "number_option.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace zorpkg {

std::string check_unsigned_text(std::string& text, std::uint64_t minimum, std::uint64_t maximum) {
  const auto complaint = [&] {
    return fmt::format("{} is not a whole number from {} to {}", text, minimum, maximum);
  };
  // from_chars takes no sign, prefix or blank, but reads only a prefix of
  // the text, so the whole text must be digits.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return complaint();
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size() || number < minimum || number > maximum) {
    return complaint();
  }
  // The conversion that follows would read a leading 0 as octal.
  text = std::to_string(number);
  return {};
}

std::string check_size_text(std::string& text, std::uint64_t minimum) {
  constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
  constexpr std::string_view units = "KMGT";
  std::string digits = text;
  unsigned shift = 0;
  if (!digits.empty()) {
    const auto unit = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back()))));
    if (unit != std::string_view::npos) {
      digits.pop_back();
      shift = 10U * static_cast<unsigned>(unit + 1);
    }
  }
  // The number before the unit may not be so large that the bytes wrap.
  const bool number = check_unsigned_text(digits, 0, maximum >> shift).empty();
  if (!number || (std::stoull(digits) << shift) < minimum) {
    return fmt::format("{} is not a size from {} to {} bytes (a number, optionally followed by K, M, G or T)", text,
                       minimum, maximum);
  }
  text = std::to_string(std::stoull(digits) << shift);
  return {};
}

std::string check_address_text(std::string& text, std::uint64_t maximum) {
  const auto complaint = [&] {
    return fmt::format("{} is not a number from 0 to 0x{:x} (decimal, or hexadecimal after 0x)", text, maximum);
  };
  if (!text.starts_with("0x") && !text.starts_with("0X")) {
    return check_unsigned_text(text, 0, maximum).empty() ? std::string() : complaint();
  }
  const std::string_view digits = std::string_view(text).substr(2);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || number > maximum) {
    return complaint();
  }
  text = std::to_string(number);
  return {};
}

CLI::Validator address_validator() {
  return CLI::Validator(
      [](std::string& text) { return check_address_text(text, std::numeric_limits<std::uint32_t>::max()); }, "");
}

CLI::Option* add_address_option(CLI::App& command, const std::string& name, std::uint32_t& value,
                                const std::string& description, const std::string& placeholder) {
  return command.add_option(name, value, description)->transform(address_validator())->type_name(placeholder);
}

CLI::Option* add_address_option(CLI::App& command, const std::string& name, std::vector<std::uint32_t>& values,
                                const std::string& description, const std::string& placeholder) {
  return command.add_option(name, values, description)->transform(address_validator())->type_name(placeholder);
}

std::string range_words(std::uint64_t minimum, std::uint64_t maximum) {
  if (maximum == std::numeric_limits<std::uint64_t>::max()) {
    return minimum == 0 ? std::string() : fmt::format("at least {}", minimum);
  }
  return fmt::format("from {} to {}", minimum, maximum);
}

CLI::Option* add_size_option(CLI::App& command, const std::string& name, std::uint64_t& value,
                             const std::string& description, std::uint64_t minimum) {
  return command.add_option(name, value, description)
      ->transform(CLI::Validator([minimum](std::string& text) { return check_size_text(text, minimum); }, ""))
      ->type_name("SIZE");
}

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

std::string check_frequency_text(std::string& text, std::uint64_t minimum) {
  constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
  const auto [unit, unit_power] = frequency_unit(text);
  const auto number = parse_decimal(std::string_view(text).substr(0, text.size() - unit.size()));
  if (!number) {
    return fmt::format(
        "{} is not a number (write the frequency in hertz as 1330000000 or 1.33e9, or with a unit as 1330MHz or "
        "1.33GHz)",
        text);
  }
  const auto exponent = number->exponent + unit_power;
  if (!number->digits.empty() && exponent < 0) {
    return fmt::format("{} is not a whole number of hertz", text);
  }
  const auto out_of_range = [&] {
    return fmt::format("{} is not a frequency from {} to {} Hz", text, minimum, maximum);
  };
  std::uint64_t hertz = 0;
  if (!number->digits.empty()) {
    // More than twenty digits in all are past the largest value; fewer are
    // checked as they are multiplied.
    if (static_cast<std::int64_t>(number->digits.size()) + exponent > 20) {
      return out_of_range();
    }
    const auto& digits = number->digits;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), hertz).ec != std::errc{}) {
      return out_of_range();
    }
    for (std::int64_t power = 0; power < exponent; ++power) {
      if (hertz > maximum / 10) {
        return out_of_range();
      }
      hertz *= 10;
    }
  }
  if (hertz < minimum) {
    return out_of_range();
  }
  text = std::to_string(hertz);
  return {};
}

CLI::Option* add_frequency_option(CLI::App& command, const std::string& name, std::uint64_t& value,
                                  const std::string& description, std::uint64_t minimum) {
  return command.add_option(name, value, description)
      ->transform(
          CLI::Validator([minimum](std::string& text) { return check_frequency_text(text, minimum); }, ""))
      ->type_name("FREQUENCY");
}

}  // namespace zorpkg
