/*
 * Tests the log sink two ways: format_log_event renders one event as a single line of level,
 * target, message and name=value fields, and StreamSink writes such lines to a stream only for
 * events at or above its level.
 */
#include "log_sink.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zorpkg {
namespace {

TEST(LogSink, FormatsLevelTargetMessageAndFields) {
  const std::array fields{
      zor::log::Field{.name = "tiles", .value = std::uint64_t{18446744073709551615U}},
      zor::log::Field{.name = "compiler", .value = std::string_view("0.1.0")},
      zor::log::Field{.name = "spaced", .value = std::string_view("a \"b\"\n")},
      zor::log::Field{.name = "empty", .value = std::string_view("")},
      zor::log::Field{.name = "c1", .value = std::string_view("0.1\xc2\x9b" "2J")},
  };
  const zor::log::Event event{.level = zor::log::Level::Info,
                              .target = "zor_package",
                              .message = "application package read",
                              .fields = fields};
  // Plain values stand bare, and the largest uint64 prints whole; a value with a space, quote,
  // newline or control character, and the empty value, is quoted with backslash escapes.
  EXPECT_EQ(format_log_event(event),
            "INFO zor_package: application package read tiles=18446744073709551615 compiler=0.1.0 "
            "spaced=\"a \\\"b\\\"\\n\" empty=\"\" c1=\"0.1\\u009b2J\"");
}

TEST(LogSink, DropsEventsBelowItsLevel) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  StreamSink sink(stream, zor::log::Level::Debug);
  // With Debug as the threshold, Trace is dropped and Debug and Info each give one line ending in
  // a newline.
  for (const auto level : {zor::log::Level::Trace, zor::log::Level::Debug, zor::log::Level::Info}) {
    sink.log(zor::log::Event{.level = level, .target = "t", .message = "m", .fields = {}});
  }
  std::rewind(stream);
  // 64 bytes is more than the two expected lines need; the resize trims the buffer to what fread
  // actually returned.
  std::string written(64, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), stream));
  std::fclose(stream);
  EXPECT_EQ(written, "DEBUG t: m\nINFO t: m\n");
}

}  // namespace
}  // namespace zorpkg
