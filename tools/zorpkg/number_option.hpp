// Unsigned number options of the command line. The value must be written in
// decimal digits only (a size may add a unit, a frequency also a fraction
// and an exponent) and lie in the option's range; a sign, a prefix or a
// number beyond the range is a usage error that names the option and the
// range, instead of a value wrapped or saturated by the conversion.
#pragma once

#include <CLI/CLI.hpp>

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zorpkg {

// Checks `text` as a decimal number from `minimum` to `maximum` and rewrites
// it in canonical form; returns the complaint, or an empty text when it fits.
[[nodiscard]] std::string check_unsigned_text(std::string& text, std::uint64_t minimum, std::uint64_t maximum);

// The numbers an option stores: one, or one per use of the option.
template <class Value>
struct OptionNumber {
  using type = Value;
};
template <class Element>
struct OptionNumber<std::vector<Element>> {
  using type = Element;
};

// The range from `minimum` to `maximum` in words, for help: "at least 1",
// "from 0 to 4294967295", or empty when any number of 64 bits will do.
[[nodiscard]] std::string range_words(std::uint64_t minimum, std::uint64_t maximum);

// Adds the option `name` (CLI11 form, for example "--clock-hz") that stores
// into `value` a number (or, into a vector, each number given) from
// `minimum` to the largest value of its type; the help shows it as N, with
// the range in words after `description`. `value` is borrowed and must
// outlive the parse.
template <class Value, std::unsigned_integral Number = typename OptionNumber<Value>::type>
CLI::Option* add_unsigned_option(CLI::App& command, const std::string& name, Value& value,
                                 const std::string& description, Number minimum = 0) {
  constexpr std::uint64_t maximum = std::numeric_limits<Number>::max();
  const std::uint64_t lowest = minimum;
  const auto range = range_words(lowest, maximum);
  return command.add_option(name, value, range.empty() ? description : description + " (" + range + ")")
      ->transform(
          CLI::Validator([lowest](std::string& text) { return check_unsigned_text(text, lowest, maximum); }, ""))
      ->type_name("N");
}

// As check_unsigned_text, for a byte count that may end in K, M, G or T
// (binary multiples: K is 1024 bytes).
[[nodiscard]] std::string check_size_text(std::string& text, std::uint64_t minimum);

// Adds the option `name` that stores a byte count of at least `minimum`,
// written as check_size_text takes it, into `value`.
CLI::Option* add_size_option(CLI::App& command, const std::string& name, std::uint64_t& value,
                             const std::string& description, std::uint64_t minimum = 1);

// Checks `text` as a frequency of at least `minimum` hertz and rewrites it
// as whole hertz in decimal: digits with an optional fraction and exponent
// (1330000000, 1.33e9), optionally followed by Hz, kHz, MHz or GHz in any
// case (1330MHz, 1.33GHz). Text of another form is "not a number"; a value
// out of range or with a fraction of a hertz is named as such.
[[nodiscard]] std::string check_frequency_text(std::string& text, std::uint64_t minimum);

// Adds the option `name` that stores a frequency in hertz of at least
// `minimum`, written as check_frequency_text takes it, into `value`.
CLI::Option* add_frequency_option(CLI::App& command, const std::string& name, std::uint64_t& value,
                                  const std::string& description, std::uint64_t minimum = 1);

// Checks `text` as a number from 0 to `maximum`, in decimal or, after 0x,
// in hexadecimal (an address: 0x4c000), and rewrites it in decimal.
[[nodiscard]] std::string check_address_text(std::string& text, std::uint64_t maximum);

// Adds the option `name` that stores a 32-bit number (an address, a size or
// a tile number) written as check_address_text takes it into `value`; the
// help shows its value as `placeholder`.
CLI::Option* add_address_option(CLI::App& command, const std::string& name, std::uint32_t& value,
                                const std::string& description, const std::string& placeholder = "ADDRESS");
// The same for an option that may be given several times, each value
// appended to `values`.
CLI::Option* add_address_option(CLI::App& command, const std::string& name, std::vector<std::uint32_t>& values,
                                const std::string& description, const std::string& placeholder = "ADDRESS");

}  // namespace zorpkg
