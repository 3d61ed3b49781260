// The segment table that frames a message: the segment count minus one, then
// each segment's size in words, padded to a whole word. Every reader and
// writer of the framing works through this one definition.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zor {

// The bytes of one word, the unit of the framing and of the message layer.
inline constexpr std::uint64_t FRAMING_WORD_BYTES = 8;

// The size of the table of a message of `segment_count` segments: the count
// and one size per segment, four bytes each, padded to whole words.
[[nodiscard]] constexpr std::uint64_t segment_table_bytes(std::uint64_t segment_count) noexcept {
  return (segment_count + 2) / 2 * FRAMING_WORD_BYTES;
}

// What the table at the start of some bytes declares, as far as they hold
// it. All in 64 bits, where nothing wraps: at most 2^32 segments of fewer
// than 2^32 words each. Borrows the bytes it was read from.
class SegmentTable {
 public:
  // Reads the segment count; the sizes are read when asked for, so that a
  // caller can refuse a table by its count before walking it. Each call
  // counts in segment_tables_read().
  [[nodiscard]] static SegmentTable read(std::span<const std::uint8_t> bytes) noexcept;

  // Zero while the first four bytes are not at hand.
  [[nodiscard]] std::uint64_t segment_count() const noexcept { return segment_count_; }
  // The table's own size; 4 while its first four bytes are not at hand.
  [[nodiscard]] std::uint64_t table_bytes() const noexcept { return table_bytes_; }
  // Whether the bytes hold the whole table.
  [[nodiscard]] bool whole() const noexcept { return !sizes_.empty(); }
  // The words of segment `segment`; needs the whole table and a segment
  // below segment_count().
  [[nodiscard]] std::uint32_t segment_words(std::uint64_t segment) const noexcept;
  // The words of all segments together, once the whole table is at hand.
  [[nodiscard]] std::optional<std::uint64_t> message_words() const noexcept;

  // The bytes of table and segments as far as known: the table alone until
  // it is whole, then the whole message.
  [[nodiscard]] std::uint64_t declared_bytes() const noexcept {
    return table_bytes_ + message_words().value_or(0) * FRAMING_WORD_BYTES;
  }

 private:
  std::uint64_t segment_count_ = 0;
  std::uint64_t table_bytes_ = 4;
  // One size per segment, once the whole table is at hand.
  std::span<const std::uint8_t> sizes_;
};

// How many tables SegmentTable::read has read in this process, for tests
// that show how often one input is framed: a relaxed count, exact when one
// thread reads.
[[nodiscard]] std::uint64_t segment_tables_read() noexcept;

}  // namespace zor
