#include <zor/package/profile_html.hpp>

#include "support/profile_reports.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zor {
namespace {

std::string page_of(const ProfileReport& report) {
  const auto timeline = profile_timeline(report, TimeOrigin::Shared);
  test_support::TextSink sink;
  const auto written =
      write_profile_html(report, timeline, summarize_profile(report, timeline), ProfileHtmlOptions{}, sink);
  EXPECT_TRUE(written.has_value()) << written.error().description();
  return sink.text;
}

// Text between the opening tag of the element with `id` and its end.
std::string element_text(const std::string& page, const std::string& id) {
  const auto open = page.find("id=\"" + id + "\">");
  if (open == std::string::npos) {
    return "<missing>";
  }
  const auto start = page.find('>', open) + 1;
  return page.substr(start, page.find("</script>", start) - start);
}

TEST(ProfileHtml, PacksSamplesInColumnsOfLittleEndianValues) {
  // Lengths 1 and 258, descriptions 0 and 1.
  const ProfileReport report{.clock_hz = 1, .tiles = {test_support::tile_of_counters(3, {10, 11, 269})}};
  const auto page = page_of(report);
  EXPECT_EQ(element_text(page, "zor-tile-samples"), "AgAAAA==");        // 02 00 00 00
  EXPECT_EQ(element_text(page, "zor-lengths"), "AQAAAAIBAAA=");         // 01 00 00 00, 02 01 00 00
  EXPECT_EQ(element_text(page, "zor-labels"), "AAABAA==");              // 00 00, 01 00 as 16 bits
  EXPECT_EQ(element_text(page, "zor-gaps"), "<missing>");               // adjacent samples
  EXPECT_EQ(element_text(page, "zor-activities"), "<missing>");
}

TEST(ProfileHtml, OutlinesTheLongestStepsAsTheTimelineLaysThemOut) {
  // Tile 0: 100 and 300 cycles; tile 1: a counter that goes backward (a
  // suspect step, 2^32 - 50 cycles as stored, none on the timeline) and 200.
  const ProfileReport report{.clock_hz = 1,
                             .tiles = {test_support::tile_of_counters(0, {1000, 1100, 1400}),
                                       test_support::tile_of_counters(1, {1000, 950, 1150})}};
  const auto timeline = profile_timeline(report, TimeOrigin::Shared);
  test_support::TextSink sink;
  ASSERT_TRUE(write_profile_html(report, timeline, summarize_profile(report, timeline),
                                 ProfileHtmlOptions{.top = 10, .highlighted = 2}, sink));
  EXPECT_NE(sink.text.find("\"longest\":[1,3]"), std::string::npos);
}

TEST(ProfileHtml, NamesCannotEndTheScriptOrFetchAnything) {
  ProfileReport report{.clock_hz = 1, .tiles = {test_support::tile_of_counters(0, {1, 2})}};
  report.tiles[0].samples[0].step.operation = "</script><script src=\"https://example.invalid/x.js\"></script>";
  const auto page = page_of(report);
  EXPECT_EQ(page.find("</script><script src"), std::string::npos);
  EXPECT_NE(page.find("\\u003c/script>\\u003cscript src"), std::string::npos);
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
}

}  // namespace
}  // namespace zor
