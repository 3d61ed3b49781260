// Clock rates written as people write them: 1330000000, 1.33e9, 1330MHz.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace zor {

// Why a text is no frequency.
enum class FrequencyTextError : std::uint8_t {
  NotANumber,  // the text has another form than the one parse_frequency reads
  Fraction,    // a fraction of a hertz (1.5, 0.1Hz)
  OutOfRange,  // more hertz than a std::uint64_t holds
};

// The whole hertz `text` stands for: decimal digits with an optional
// fraction and exponent (1330000000, 1.33e9), optionally followed by Hz, kHz,
// MHz or GHz in any case (1330MHz, 1.33GHz). No sign, blank or prefix; zero
// is a frequency. The text is only read during the call.
[[nodiscard]] std::expected<std::uint64_t, FrequencyTextError> parse_frequency(std::string_view text);

}  // namespace zor
