/*
 * Checks parse_frequency, which reads a frequency text as whole hertz or names why it cannot.
 * Plain digits, decimal and exponent forms, and case-insensitive Hz, kHz, MHz and GHz suffixes are
 * accepted. Malformed text, non-whole values and values beyond 64 bits each get their own error.
 */
#include <zor/package/frequency.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

namespace {

using zor::FrequencyTextError;
using zor::parse_frequency;

TEST(Frequency, ReadsHertzInEveryWrittenForm) {
  struct Case {
    std::string_view text;
    std::uint64_t hertz;
  };
  // Values must come out whole after scaling, so 1800e-1 is 180 and 0.0e-5 is zero; the 64-bit
  // maximum itself is accepted.
  const std::vector<Case> cases{
      {"1330000000", 1'330'000'000}, {"1.33e9", 1'330'000'000}, {"1.33E+9", 1'330'000'000},
      {"1330MHz", 1'330'000'000},    {"1.33ghz", 1'330'000'000}, {"2.5kHz", 2'500},
      {"7Hz", 7},                    {"0", 0},                   {"0.0e-5", 0},
      {"000120", 120},               {".5e1", 5},                {"1800e-1", 180},
      {"18446744073709551615", UINT64_MAX},
  };
  for (const auto& [text, hertz] : cases) {
    EXPECT_EQ(parse_frequency(text), hertz) << text;
  }
}

TEST(Frequency, NamesWhyATextIsNoFrequency) {
  struct Case {
    std::string_view text;
    FrequencyTextError error;
  };
  // Signs, spaces, hex and a lone unit are not numbers. A value that is not whole, such as 1.5 or
  // 0.1 Hz, is a fraction. Anything above the 64-bit maximum is out of range, including an
  // exponent too large to hold.
  const std::vector<Case> cases{
      {"", FrequencyTextError::NotANumber},         {"GHz", FrequencyTextError::NotANumber},
      {"-1", FrequencyTextError::NotANumber},       {" 1", FrequencyTextError::NotANumber},
      {"1e", FrequencyTextError::NotANumber},       {"0x10", FrequencyTextError::NotANumber},
      {"1.2.3", FrequencyTextError::NotANumber},    {"1 GHz", FrequencyTextError::NotANumber},
      {"1.5", FrequencyTextError::Fraction},        {"0.1Hz", FrequencyTextError::Fraction},
      {"1e-1", FrequencyTextError::Fraction},       {"18446744073709551616", FrequencyTextError::OutOfRange},
      {"1e20", FrequencyTextError::OutOfRange},     {"99999999999GHz", FrequencyTextError::OutOfRange},
      {"1e999999999999", FrequencyTextError::OutOfRange},
  };
  for (const auto& [text, error] : cases) {
    EXPECT_EQ(parse_frequency(text), std::unexpected(error)) << text;
  }
}

}  // namespace
