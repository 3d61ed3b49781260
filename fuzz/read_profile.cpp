// Reads the input as a profile report file. Reading returns a value or an
// error whatever the input, the same wherever the input lies; a report it
// returns writes and reads back equal.
#include "fuzz_target.hpp"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (const auto report = zor::fuzz::read_at_two_alignments<zor::ProfileReport>(input, "a profile report")) {
    zor::fuzz::require_round_trip(*report, "a profile report read");
  }
  return 0;
}
