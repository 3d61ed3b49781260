// Packages and profile reports spread over many small segments, reached
// through far and double-far pointers, and damaged at random where a reader
// must check most: pointer kinds, offsets and sizes, list element sizes and
// counts, composite tags, far pointers, the segment table, the length.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zor::wire_agreement {

// The message of `file` (a package or a report the library wrote) copied by
// the message layer into segments of `segment_words` words, so that most
// pointers are far; every other far pointer then becomes double-far, its
// landing pad moved into a segment of its own.
[[nodiscard]] std::vector<std::uint8_t> spread_package(std::span<const std::uint8_t> file,
                                                       std::uint32_t segment_words);
[[nodiscard]] std::vector<std::uint8_t> spread_report(std::span<const std::uint8_t> file,
                                                      std::uint32_t segment_words);

// `file` with one to three random changes drawn from `seed`.
[[nodiscard]] std::vector<std::uint8_t> mutated(std::span<const std::uint8_t> file, std::uint64_t seed);

}  // namespace zor::wire_agreement
