#include "format/segment_table.hpp"

#include "base/little_endian.hpp"

namespace zor {

SegmentTable SegmentTable::read(std::span<const std::uint8_t> bytes) noexcept {
  SegmentTable table;
  if (bytes.size() < 4) {
    return table;
  }
  table.segment_count = std::uint64_t{load_u32_le(bytes, 0)} + 1;
  table.table_bytes = (table.segment_count + 2) / 2 * FRAMING_WORD_BYTES;
  if (bytes.size() < table.table_bytes) {
    return table;
  }
  std::uint64_t words = 0;
  for (std::uint64_t segment = 0; segment < table.segment_count; ++segment) {
    words += load_u32_le(bytes, 4 + 4 * segment);
  }
  table.message_words = words;
  return table;
}

}  // namespace zor
