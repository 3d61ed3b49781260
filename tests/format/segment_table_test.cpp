/*
 * Checks SegmentTable::read against hand-built segment tables, including ones cut short and ones
 * with counts and sizes near the 32-bit limit, whose sums must be carried in 64 bits.
 */
#include "format/segment_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zor {
namespace {

TEST(SegmentTable, ReadsWhatTheTableDeclaresAsFarAsTheBytesHoldIt) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t segment_count;
    std::uint64_t table_bytes;
    std::optional<std::uint64_t> message_words;
    std::vector<std::uint32_t> segment_words;  // read only when the table is whole
    std::uint64_t declared_bytes;
  };
  // The first word holds the segment count minus one, followed by one 32-bit size per segment,
  // padded to whole 8-byte words. In "three segments fill two words", the count field 2 gives 3
  // segments, the sizes 1, 256 and 0 sum to 257 words, and the table takes 4 + 3 * 4 = 16 bytes.
  const std::vector<Case> cases{
      {"nothing", {}, 0, 4, std::nullopt, {}, 4},
      {"three bytes", {0, 0, 0}, 0, 4, std::nullopt, {}, 4},
      {"one segment, its size not at hand", {0, 0, 0, 0}, 1, 8, std::nullopt, {}, 8},
      {"one segment", {0, 0, 0, 0, 3, 0, 0, 0}, 1, 8, 3, {3}, 8 + 24},
      // An even count needs a word of padding after the last size.
      {"two segments, the padding not at hand", {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, 2, 16, std::nullopt, {}, 16},
      {"two segments", {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 2, 16, 3, {1, 2}, 16 + 24},
      {"three segments fill two words", {2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 3, 16, 257, {1, 256, 0},
       16 + 257 * 8},
      // Sums in 64 bits: neither the count nor the words wrap.
      {"2^32 segments", {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}, std::uint64_t{1} << 32, (std::uint64_t{1} << 34) + 8,
       std::nullopt, {}, (std::uint64_t{1} << 34) + 8},
      {"two segments of 2^32 - 1 words",
       {1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0},
       2,
       16,
       0x1fffffffe,
       {0xffffffff, 0xffffffff},
       16 + 0x1fffffffe * 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SegmentTable table = SegmentTable::read(c.bytes);
    EXPECT_EQ(table.segment_count(), c.segment_count);
    EXPECT_EQ(table.table_bytes(), c.table_bytes);
    // A table is whole only when all its sizes and its padding are at hand, and only then is the
    // message's word count known.
    EXPECT_EQ(table.whole(), c.message_words.has_value());
    EXPECT_EQ(table.message_words(), c.message_words);
    for (std::uint64_t segment = 0; segment < c.segment_words.size(); ++segment) {
      EXPECT_EQ(table.segment_words(segment), c.segment_words[segment]) << segment;
    }
    EXPECT_EQ(table.declared_bytes(), c.declared_bytes);
  }
}

}  // namespace
}  // namespace zor
