// The generator of the differential property test driven by the input's
// bytes instead of a seed (tests/property/property_case.hpp): every input
// makes a valid application with a profiled run, and every in-process path
// over it (model, view, JSON, diff, tile images, extraction, rules and
// warnings, profile derivation, timeline, summary and trace) agrees with the
// plain references.
#include "fuzz_target.hpp"

#include "in_process.hpp"
#include "property_case.hpp"
#include "support/choices.hpp"

#include <fmt/format.h>

#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zor::test_support::InputChoices choices(std::span(data, size));
  const auto input = zor::property::random_case(choices);
  zor::property::Findings findings;
  zor::property::check_in_process(input, findings);
  if (!findings.empty()) {
    std::string detail;
    for (const auto& finding : findings) {
      detail += fmt::format("{}: {}\n", finding.path, finding.detail);
    }
    zor::fuzz::property_failed("every path agrees with the references", detail);
  }
  return 0;
}
