// Reads the input as a package and as a profile report, through the library
// and through the message layer's own reader held to the same limits: both
// accept it as the same record or both refuse it with a fault of the same
// kind.
#include "fuzz_target.hpp"

#include "wire_agreement/agreement.hpp"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (const auto disagreement = zor::wire_agreement::package_disagreement(input)) {
    zor::fuzz::property_failed("the wire reader reads a package as the message layer does", *disagreement);
  }
  if (const auto disagreement = zor::wire_agreement::report_disagreement(input)) {
    zor::fuzz::property_failed("the wire reader reads a report as the message layer does", *disagreement);
  }
  return 0;
}
