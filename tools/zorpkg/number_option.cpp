#include "number_option.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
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

CLI::Option* add_size_option(CLI::App& command, const std::string& name, std::uint64_t& value,
                             const std::string& description, std::uint64_t minimum) {
  return command.add_option(name, value, description)
      ->transform(CLI::Validator([minimum](std::string& text) { return check_size_text(text, minimum); }, "SIZE"))
      ->type_name("");
}

}  // namespace zorpkg
