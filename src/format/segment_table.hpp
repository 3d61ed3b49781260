// The segment table that frames a message: the segment count minus one, then
// each segment's size in words, padded to a whole word.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zor {

inline constexpr std::uint64_t FRAMING_WORD_BYTES = 8;

// What the table at the start of `bytes` declares, as far as `bytes` holds
// it. All in 64 bits, where nothing wraps: at most 2^32 segments of fewer
// than 2^32 words each.
struct SegmentTable {
  // Zero while the first four bytes are not at hand.
  std::uint64_t segment_count = 0;
  // The table's own size; 4 while its first four bytes are not at hand.
  std::uint64_t table_bytes = 4;
  // The words of all segments together, once the whole table is at hand.
  std::optional<std::uint64_t> message_words;

  [[nodiscard]] static SegmentTable read(std::span<const std::uint8_t> bytes) noexcept;

  // The bytes of table and segments as far as known: the table alone until
  // it is whole, then the whole message.
  [[nodiscard]] std::uint64_t declared_bytes() const noexcept {
    return table_bytes + message_words.value_or(0) * FRAMING_WORD_BYTES;
  }
};

}  // namespace zor
