/*
 * Checks detect_file_kind and the readers' refusals on bytes from every writer and on hand-built
 * Cap'n Proto stream messages. Helpers build segment tables, far pointers and one-word segments,
 * so a test can place the root where another writer might: behind far and double-far pointers, or
 * after a table whose first byte is a JSON opener. The first test pairs byte strings with the kind
 * each must be told as. The second checks that the Application and ProfileReport readers name the
 * kind they were given instead. The third reads roots of other sizes and unusual segment counts as
 * what they hold, and the last fixes which error a null or missing root gives.
 */
#include "support/full_application.hpp"
#include "support/large_records.hpp"
#include "support/message_bytes.hpp"
#include "support/random_application.hpp"
#include "support/writer_variants.hpp"
#include "support/written.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/file_kind.hpp>
#include <zor/package/model.hpp>
#include <zor/package/package_view.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zor {
namespace {

using test_support::append_u32;
using test_support::framed;
using test_support::struct_pointer;
using test_support::written;

// Copies the characters of `text` as bytes, with no terminating zero.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// `segments` in the stream framing.
std::vector<std::uint8_t> framed_segments(const std::vector<std::vector<std::uint64_t>>& segments) {
  std::vector<std::uint8_t> out;
  // The table opens with the segment count less one, then one size in words per segment; for three
  // segments that is four 32-bit words, 16 bytes.
  append_u32(out, static_cast<std::uint32_t>(segments.size() - 1));
  for (const auto& segment : segments) {
    append_u32(out, static_cast<std::uint32_t>(segment.size()));
  }
  // The table has one plus the segment count of 32-bit words, so an even count leaves it odd and a
  // zero word pads it to whole 8-byte words: two segments take 16 bytes, not 12.
  if (segments.size() % 2 == 0) {
    append_u32(out, 0);
  }
  for (const auto& segment : segments) {
    for (const auto word : segment) {
      // Each word goes out little-endian, as its low half and then its high half.
      append_u32(out, static_cast<std::uint32_t>(word));
      append_u32(out, static_cast<std::uint32_t>(word >> 32U));
    }
  }
  return out;
}

std::uint64_t far_pointer(bool double_far, std::uint32_t offset, std::uint32_t segment) {
  // Tag 2 in the low two bits, bit 2 set for a double-far pointer whose landing pad is two words,
  // the pad's word offset from bit 3 and the segment number in the high 32 bits;
  // far_pointer(false, 1, 1) is 0x1'0000'000A.
  return 2U | (double_far ? 4U : 0U) | std::uint64_t{offset} << 3U | std::uint64_t{segment} << 32U;
}

// `count` segments of one word, the first holding `root` instead.
std::vector<std::vector<std::uint64_t>> segments_with_root(std::size_t count, std::uint64_t root) {
  // Every segment holds one zero word, so each one after the first is a valid one-word segment
  // that holds nothing.
  std::vector<std::vector<std::uint64_t>> segments(count, std::vector<std::uint64_t>{0});
  segments.front() = {root};
  return segments;
}

TEST(FileKind, TellsWhatEveryWriterProducesApart) {
  // An empty report is the smallest file the report writer makes; its 48 bytes are pinned byte for
  // byte in the profile file tests.
  const ProfileReport empty_report{.clock_hz = 1, .tiles = {}};
  ASSERT_EQ(written(empty_report).size(), 48U);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    FileKind kind;
  };
  // In the far-pointer case, the root word sends the reader to word 1 of segment 1, where the
  // landing pad is the root's struct pointer. In the double-far case, the root names a two-word
  // pad at the start of segment 1: a far pointer to segment 2's first word, then a tag saying the
  // struct there has 2 data words and 1 pointer, which fills segment 2's three words. The last two
  // framed cases point past the end of their segment and at segment 3 of a one-segment message.
  const std::vector<Case> cases{
      {"every-field application", written(test_support::full_application()), FileKind::Package},
      {"random application", written(test_support::random_application(7)), FileKind::Package},
      {"multi-segment application", written(test_support::multi_segment_application()), FileKind::Package},
      {"empty report", written(empty_report), FileKind::ProfileReport},
      {"every-field report", written(test_support::full_profile_report()), FileKind::ProfileReport},
      {"multi-segment report", written(test_support::multi_segment_profile_report()), FileKind::ProfileReport},
      {"root behind a far pointer", framed_segments({{far_pointer(false, 1, 1)}, {0, struct_pointer(0, 2, 12), 0, 0}}),
       FileKind::Package},
      {"root behind a double-far pointer",
       framed_segments({{far_pointer(true, 0, 1)}, {far_pointer(false, 0, 2), struct_pointer(0, 2, 1)}, {0, 0, 0}}),
       FileKind::ProfileReport},
      // Their segment counts less one start the file with '{' and '['.
      {"application of 124 segments", framed_segments(segments_with_root(124, struct_pointer(0, 2, 12))),
       FileKind::Package},
      {"report of 92 segments", framed_segments(segments_with_root(92, struct_pointer(0, 2, 1))),
       FileKind::ProfileReport},
      {"JSON object", bytes_of("{\"tiles\": []}"), FileKind::Json},
      {"JSON after blanks and a byte order mark", bytes_of("\xef\xbb\xbf \r\n\t[1]"), FileKind::Json},
      {"empty", {}, FileKind::Unknown},
      {"text", bytes_of("not a report"), FileKind::Unknown},
      {"blank text", bytes_of("  \n"), FileKind::Unknown},
      {"segment table only", framed({}), FileKind::Unknown},
      {"null root", framed({0}), FileKind::Unknown},
      {"list root", framed({test_support::list_pointer(0, test_support::ElementSize::Byte, 0)}), FileKind::Unknown},
      {"root without pointers", framed({struct_pointer(0, 1, 0)}), FileKind::Unknown},
      {"far pointer out of its segment", framed_segments({{far_pointer(false, 9, 1)}, {0}}), FileKind::Unknown},
      {"far pointer to a missing segment", framed({far_pointer(false, 0, 3)}), FileKind::Unknown},
  };
  for (const auto& test : cases) {
    // Each case names itself in a failure, so one wrong kind does not hide the others.
    EXPECT_EQ(detect_file_kind(test.bytes), test.kind) << test.name;
  }

  // A package cut after its root pointer is still told by it; before it, not.
  const auto package = written(test_support::full_application());
  // Sixteen bytes end right after the root pointer word, so everything it points at is cut off and
  // the kind is still told; fifteen bytes cut into the root word itself.
  EXPECT_EQ(detect_file_kind(std::span(package).first(16)), FileKind::Package);
  EXPECT_EQ(detect_file_kind(std::span(package).first(15)), FileKind::Unknown);
  // Three segments need a 16-byte table; keeping 12 bytes drops the last segment's size, so even
  // the table is incomplete.
  auto cut_table = framed_segments({{0}, {0}, {0}});
  cut_table.resize(12);
  EXPECT_EQ(detect_file_kind(cut_table), FileKind::Unknown);
}

TEST(FileKind, ReadersRefuseTheOtherKindsAndStillReadTheirOwn) {
  const auto package = written(test_support::full_application());
  const auto report = written(test_support::full_profile_report());
  const auto json = bytes_of("{\"tiles\": []}");
  struct Case {
    std::string name;
    Result<void> outcome;
    std::string description;
  };
  // Drops the value of a read so that results of both readers fit one list, keeping the error when
  // there is one.
  const auto status = [](const auto& read) { return read ? Result<void>() : std::unexpected(read.error()); };
  const std::vector<Case> cases{
      {"read of a report", status(Application::read(report)), "this is a profile report, not a package"},
      {"decode of a report", status(Application::decode(report)), "this is a profile report, not a package"},
      {"read of JSON", status(Application::read(json)), "this is JSON, not a package"},
      {"report read of a package", status(ProfileReport::read(package)),
       "this is an application package, not a profile report"},
      {"report read of JSON", status(ProfileReport::read(json)), "this is JSON, not a profile report"},
  };
  // Every refusal is an Invalid error whose description names the kind found and the kind wanted.
  for (const auto& test : cases) {
    ASSERT_FALSE(test.outcome.has_value()) << test.name;
    EXPECT_EQ(test.outcome.error().kind(), PackageError::Kind::Invalid) << test.name;
    EXPECT_EQ(test.outcome.error().description(), test.description) << test.name;
  }
  EXPECT_TRUE(Application::read(package).has_value());
  EXPECT_TRUE(ProfileReport::read(report).has_value());
  // A report with no tiles, the 48-byte minimum, still reads as a report.
  EXPECT_TRUE(ProfileReport::read(written(ProfileReport{.clock_hz = 1, .tiles = {}})).has_value());
}

// A file is what it reads as, however another writer laid it out: the root
// of an older or a newer schema, more segments than ours make, a first byte
// that JSON starts with. Guessing by layout refused all of them.
TEST(FileKind, EveryWritersLayoutReadsAsWhatItHolds) {
  const auto application = test_support::full_application();
  // The debug records are cleared so that the pointers dropped when the root is cut to 10 below
  // are ones this application leaves empty.
  auto without_debug = application;
  without_debug.debug_symbols.clear();
  without_debug.debug_regions.clear();
  const auto package = written(application);
  const auto report = test_support::full_profile_report();
  const auto report_bytes = written(report);
  // The count less one is 603, whose low byte is 0x5B, so the file begins with '['; the assertion
  // checks that the case really starts like a JSON array.
  const auto six_hundred_four = test_support::with_segment_count(package, 604);
  ASSERT_EQ(six_hundred_four.front(), '[');

  struct PackageCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    const Application& holds;
  };
  // with_root_size gives the root new data and pointer counts: 3 and 13 is one of each more than
  // the 2 and 12 of the package roots built above.
  const std::vector<PackageCase> packages{
      {"newer root: a data word and a pointer more", test_support::with_root_size(package, 3, 13), application},
      {"root cut after its last pointer in use", test_support::with_root_size(written(without_debug), 2, 10),
       without_debug},
      {"600 segments", test_support::with_segment_count(package, 600), application},
      {"604 segments", six_hundred_four, application},
  };
  // Each layout must read the same through decoding and through the view, and the report reader
  // must still refuse it as a package.
  for (const auto& test : packages) {
    auto read = Application::read(test.bytes);
    ASSERT_TRUE(read.has_value()) << test.name << ": " << read.error();
    EXPECT_EQ(*read, test.holds) << test.name;
    auto view = PackageView::read(test.bytes);
    ASSERT_TRUE(view.has_value()) << test.name << ": " << view.error();
    EXPECT_EQ(view->materialise(), test.holds) << test.name;
    const auto as_report = ProfileReport::read(test.bytes);
    ASSERT_FALSE(as_report.has_value()) << test.name;
    EXPECT_EQ(as_report.error().description(), "this is an application package, not a profile report") << test.name;
  }

  // Reports get the same two changes: a root with one data word and one pointer more than the 2
  // and 1 of the report roots above, and a table of 604 segments.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{
           {"newer report root", test_support::with_root_size(report_bytes, 3, 2)},
           {"report of 604 segments", test_support::with_segment_count(report_bytes, 604)}}) {
    const auto read = ProfileReport::read(bytes);
    ASSERT_TRUE(read.has_value()) << name << ": " << read.error();
    EXPECT_EQ(*read, report) << name;
    const auto as_package = Application::decode(bytes);
    ASSERT_FALSE(as_package.has_value()) << name;
    EXPECT_EQ(as_package.error().description(), "this is a profile report, not a package") << name;
  }
}

// What reading says comes first, whatever the file looks like: a null root
// has no header, and a first segment without a root word is the message
// layer's fault.
TEST(FileKind, ANullRootIsAnIncompatibleHeader) {
  // framed({0}) is one segment holding only a null root word, so the message layer accepts it and
  // reading fails on the package header.
  const auto null_root = Application::decode(framed({0}));
  ASSERT_FALSE(null_root.has_value());
  EXPECT_EQ(null_root.error().description(), "incompatible package header") << null_root.error();
  // framed({}) gives a segment table with no words, so there is no root word and the message layer
  // refuses the file first.
  const auto no_root = Application::decode(framed({}));
  ASSERT_FALSE(no_root.has_value());
  EXPECT_EQ(no_root.error().kind(), PackageError::Kind::Capnp) << no_root.error();
}

}  // namespace
}  // namespace zor
