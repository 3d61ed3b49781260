/*
 * Reads the segment table that frames a message and counts each read in a process-wide relaxed
 * atomic, which segment_tables_read() reports.
 */
#include "format/segment_table.hpp"

#include "base/little_endian.hpp"

#include <atomic>

namespace zor {
namespace {

std::atomic<std::uint64_t> tables_read{0};

}  // namespace

std::uint64_t segment_tables_read() noexcept { return tables_read.load(std::memory_order_relaxed); }

SegmentTable SegmentTable::read(std::span<const std::uint8_t> bytes) noexcept {
  tables_read.fetch_add(1, std::memory_order_relaxed);
  SegmentTable table;
  if (bytes.size() < 4) {
    return table;
  }
  // The stored count is one less than the number of segments, so a stored 0 means one segment.
  // Adding in 64 bits means the largest stored count gives 2^32 without wrapping.
  table.segment_count_ = std::uint64_t{load_u32_le(bytes, 0)} + 1;
  table.table_bytes_ = segment_table_bytes(table.segment_count_);
  // The sizes are kept only when the bytes hold the whole table. For example, 3 segments need 16
  // bytes, so an input of 12 bytes leaves sizes_ empty and whole() false.
  if (bytes.size() >= table.table_bytes_) {
    table.sizes_ = bytes.subspan(4, static_cast<std::size_t>(4 * table.segment_count_));
  }
  return table;
}

std::uint32_t SegmentTable::segment_words(std::uint64_t segment) const noexcept {
  return load_u32_le(sizes_, static_cast<std::size_t>(4 * segment));
}

std::optional<std::uint64_t> SegmentTable::message_words() const noexcept {
  if (!whole()) {
    return std::nullopt;
  }
  std::uint64_t words = 0;
  for (std::uint64_t segment = 0; segment < segment_count_; ++segment) {
    words += segment_words(segment);
  }
  return words;
}

}  // namespace zor
