/*
 * Checks and normalises command-line texts for whole numbers, byte sizes, addresses and
 * frequencies, which CLI11 runs as transforms. Each check returns an empty string when the text is
 * good, after rewriting it as plain decimal for CLI11 to convert; otherwise it returns the
 * complaint to show. The add_*_option helpers attach a transform and a placeholder name to an
 * option.
 */
#include "number_option.hpp"

#include <zor/package/frequency.hpp>

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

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
  // For a digit string past 2^64−1, from_chars reports an out-of-range error, so an overlong
  // number gets the same complaint as one outside the bounds.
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
    // A final K, M, G or T, in either case, is removed and sets the shift: 10, 20, 30 or 40 bits.
    // "4G" gives 4 << 30, which is 4294967296.
    const auto unit = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back()))));
    if (unit != std::string_view::npos) {
      digits.pop_back();
      shift = 10U * static_cast<unsigned>(unit + 1);
    }
  }
  // The number before the unit may not be so large that the bytes wrap.
  const bool number = check_unsigned_text(digits, 0, maximum >> shift).empty();
  // The || stops at a failed check, so stoull reads only valid digits. The minimum is compared
  // with the bytes after the unit is applied, so "1K" against a minimum of 2000 fails.
  if (!number || (std::stoull(digits) << shift) < minimum) {
    return fmt::format("{} is not a size from {} to {} bytes (a number, optionally followed by K, M, G or T)", text,
                       minimum, maximum);
  }
  text = std::to_string(std::stoull(digits) << shift);
  return {};
}

// Decimal text goes through check_unsigned_text. Text after 0x or 0X is read as hexadecimal and
// rewritten in decimal, so "0x4c000" becomes "311296".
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
  // An empty digit string covers a bare "0x". A sign or a second prefix either fails the parse or
  // leaves end short of the text's end.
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
  // A transform rather than a check, so the decimal text it rewrites is what CLI11 converts into
  // `value`.
  return command.add_option(name, value, description)->transform(address_validator())->type_name(placeholder);
}

CLI::Option* add_address_option(CLI::App& command, const std::string& name, std::vector<std::uint32_t>& values,
                                const std::string& description, const std::string& placeholder) {
  return command.add_option(name, values, description)->transform(address_validator())->type_name(placeholder);
}

// For help text: empty for 0 up to the 64-bit maximum, "at least N" when only a lower bound
// applies, otherwise "from A to B".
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

std::string check_frequency_text(std::string& text, std::uint64_t minimum) {
  const auto hertz = zor::parse_frequency(text);
  const auto out_of_range = [&] {
    return fmt::format("{} is not a frequency from {} to {} Hz", text, minimum,
                       std::numeric_limits<std::uint64_t>::max());
  };
  // Two errors of parse_frequency get messages of their own; any other error, and any value below
  // minimum, get the range message.
  if (!hertz && hertz.error() == zor::FrequencyTextError::NotANumber) {
    return fmt::format(
        "{} is not a number (write the frequency in hertz as 1330000000 or 1.33e9, or with a unit as 1330MHz or "
        "1.33GHz)",
        text);
  }
  if (!hertz && hertz.error() == zor::FrequencyTextError::Fraction) {
    return fmt::format("{} is not a whole number of hertz", text);
  }
  if (!hertz || *hertz < minimum) {
    return out_of_range();
  }
  text = std::to_string(*hertz);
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
