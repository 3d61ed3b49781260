#include "support/full_application.hpp"
#include "support/large_records.hpp"
#include "support/message_bytes.hpp"
#include "support/random_application.hpp"
#include "support/written.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/file_kind.hpp>
#include <zor/package/model.hpp>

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

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// `segments` in the stream framing.
std::vector<std::uint8_t> framed_segments(const std::vector<std::vector<std::uint64_t>>& segments) {
  std::vector<std::uint8_t> out;
  append_u32(out, static_cast<std::uint32_t>(segments.size() - 1));
  for (const auto& segment : segments) {
    append_u32(out, static_cast<std::uint32_t>(segment.size()));
  }
  if (segments.size() % 2 == 0) {
    append_u32(out, 0);
  }
  for (const auto& segment : segments) {
    for (const auto word : segment) {
      append_u32(out, static_cast<std::uint32_t>(word));
      append_u32(out, static_cast<std::uint32_t>(word >> 32U));
    }
  }
  return out;
}

std::uint64_t far_pointer(bool double_far, std::uint32_t offset, std::uint32_t segment) {
  return 2U | (double_far ? 4U : 0U) | std::uint64_t{offset} << 3U | std::uint64_t{segment} << 32U;
}

// `count` segments of one word, the first holding `root` instead.
std::vector<std::vector<std::uint64_t>> segments_with_root(std::size_t count, std::uint64_t root) {
  std::vector<std::vector<std::uint64_t>> segments(count, std::vector<std::uint64_t>{0});
  segments.front() = {root};
  return segments;
}

TEST(FileKind, TellsWhatEveryWriterProducesApart) {
  const ProfileReport empty_report{.clock_hz = 1, .tiles = {}};
  ASSERT_EQ(written(empty_report).size(), 48U);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    FileKind kind;
  };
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
      {"root of another shape", framed({struct_pointer(0, 0, 5)}), FileKind::Unknown},
      {"far pointer out of its segment", framed_segments({{far_pointer(false, 9, 1)}, {0}}), FileKind::Unknown},
      {"far pointer to a missing segment", framed({far_pointer(false, 0, 3)}), FileKind::Unknown},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(detect_file_kind(test.bytes), test.kind) << test.name;
  }

  // A package cut after its root pointer is still told by it; before it, not.
  const auto package = written(test_support::full_application());
  EXPECT_EQ(detect_file_kind(std::span(package).first(16)), FileKind::Package);
  EXPECT_EQ(detect_file_kind(std::span(package).first(15)), FileKind::Unknown);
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
  const auto status = [](const auto& read) { return read ? Result<void>() : std::unexpected(read.error()); };
  const std::vector<Case> cases{
      {"read of a report", status(Application::read(report)), "this is a profile report, not a package"},
      {"decode of a report", status(Application::decode(report)), "this is a profile report, not a package"},
      {"read of JSON", status(Application::read(json)), "this is JSON, not a package"},
      {"report read of a package", status(ProfileReport::read(package)),
       "this is an application package, not a profile report"},
      {"report read of JSON", status(ProfileReport::read(json)), "this is JSON, not a profile report"},
  };
  for (const auto& test : cases) {
    ASSERT_FALSE(test.outcome.has_value()) << test.name;
    EXPECT_EQ(test.outcome.error().kind(), PackageError::Kind::Invalid) << test.name;
    EXPECT_EQ(test.outcome.error().description(), test.description) << test.name;
  }
  EXPECT_TRUE(Application::read(package).has_value());
  EXPECT_TRUE(ProfileReport::read(report).has_value());
  EXPECT_TRUE(ProfileReport::read(written(ProfileReport{.clock_hz = 1, .tiles = {}})).has_value());
}

}  // namespace
}  // namespace zor
