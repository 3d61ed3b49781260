#include "number_option.hpp"

#include <charconv>
#include <fmt/format.h>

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

}  // namespace zorpkg
