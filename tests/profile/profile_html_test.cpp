#include <zor/package/profile_html.hpp>

#include "support/profile_reports.hpp"
#include "support/two_runs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zor {
namespace {

// Writes the single-run page with default options and returns the sink's text even when the write
// fails, so the caller's checks still run. The streamed error() is evaluated only when the
// expectation fails, so it is never called on a success value.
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
  // The match needs id="…" followed directly by ">", so an element that carries further attributes
  // after its id is not found and yields "<missing>".
  const auto open = page.find("id=\"" + id + "\">");
  if (open == std::string::npos) {
    return "<missing>";
  }
  // start is the first character after the ">" that closes the opening tag.
  const auto start = page.find('>', open) + 1;
  // The end is found by searching for "</script>", so this helper reads only script elements. If
  // no closing tag follows, npos - start is huge and substr takes the rest of the page.
  return page.substr(start, page.find("</script>", start) - start);
}

// Tile 3's counters give two samples of 11 - 10 = 1 and 269 - 11 = 258 cycles. Each column holds
// one little-endian value per sample, or per tile for the sample counts.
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

// Tile 0 contributes samples 0 and 1, and tile 1 contributes samples 2 and 3. With highlighted =
// 2, the 300-cycle sample (index 1) and the 200-cycle sample (index 3) are picked. The suspect
// sample's stored length is larger, but it is not on the timeline.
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

// The operation name would close the page's script and load an external one if it were copied
// verbatim. The checks demand the escaped form, and no script src or link element anywhere in the
// page.
TEST(ProfileHtml, NamesCannotEndTheScriptOrFetchAnything) {
  ProfileReport report{.clock_hz = 1, .tiles = {test_support::tile_of_counters(0, {1, 2})}};
  // Only the first sample's operation is replaced; the other sample keeps its own name.
  report.tiles[0].samples[0].step.operation = "</script><script src=\"https://example.invalid/x.js\"></script>";
  const auto page = page_of(report);
  EXPECT_EQ(page.find("</script><script src"), std::string::npos);
  EXPECT_NE(page.find("\\u003c/script>\\u003cscript src"), std::string::npos);
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
}

// Keeps the writer's result beside the text, so a test can check the result and then read the
// page.
struct ComparisonPage {
  Result<void> written;
  std::string text;
};

// Each run gets its own shared-origin timeline, which is why the two runs can start at 0 although
// their counters differ. Options default to a value-initialised ComparisonHtmlOptions.
ComparisonPage comparison_page(const ProfileReport& base, const ProfileReport& next,
                               const ComparisonHtmlOptions& options = {}) {
  const auto base_timeline = profile_timeline(base, TimeOrigin::Shared);
  const auto new_timeline = profile_timeline(next, TimeOrigin::Shared);
  test_support::TextSink sink;
  auto written = write_comparison_html(base, base_timeline, next, new_timeline, compare_profiles(base, next),
                                       options, sink);
  return {std::move(written), std::move(sink.text)};
}

TEST(ComparisonHtml, PutsEachRunOnItsOwnOriginWithTheComparisonsRows) {
  // The new run's counters started 5,000,000 cycles later: both start at 0.
  const auto [base, next] = test_support::two_runs();
  const ComparisonHtmlOptions options{
      .base_name = "a.rep",
      .new_name = "b.rep",
      .rows = {.top = 0, .order = CompareOrder::Delta, .group = std::nullopt, .threshold_percent = 35.0},
      .highlighted = 1};
  const auto page = comparison_page(base, next, options);
  ASSERT_TRUE(page.written) << page.written.error().description();
  // Each tile gets one lane per run, the base run first. The result is four lanes: tiles [0,0,1,1]
  // with runs [0,1,0,1].
  EXPECT_NE(page.text.find("{\"clock_hz\":1000000,\"tiles\":[0,0,1,1],\"runs\":[\"a.rep\",\"b.rep\"],"
                           "\"lane_runs\":[0,1,0,1],\"end\":230,"),
            std::string::npos);
  EXPECT_EQ(element_text(page.text, "zor-tile-starts"), std::string(43, 'A') + "=");  // four doubles 0
  EXPECT_EQ(element_text(page.text, "zor-tile-samples"), "AwAAAAQAAAADAAAAAwAAAA==");  // 3, 4, 3, 3
  // The longest step: tile 1's matmul in the new run, the 11th sample.
  EXPECT_NE(page.text.find("\"longest\":[10]"), std::string::npos);

  // A comparison page carries no summary element, only the comparison rows.
  EXPECT_EQ(element_text(page.text, "zor-summary"), "<missing>");
}

// For each of two option sets, the page's comparison element must equal, byte for byte, what
// write_comparison_json writes from the same comparison and options.
TEST(ComparisonHtml, HoldsTheRowsTheJsonGivesUnderTheSameRankingAndGroup) {
  const auto [base, next] = test_support::two_runs();
  for (const auto& json_options :
       {CompareJsonOptions{.top = 0, .order = CompareOrder::Delta, .group = std::nullopt, .threshold_percent = 35.0},
        CompareJsonOptions{
            .top = 1, .order = CompareOrder::Name, .group = CompareGroup::Kernel, .threshold_percent = std::nullopt}}) {
    const auto page = comparison_page(base, next,
                                      ComparisonHtmlOptions{.base_name = "base",
                                                            .new_name = "new",
                                                            .rows = json_options,
                                                            .highlighted = 10});
    ASSERT_TRUE(page.written);
    test_support::TextSink json;
    ASSERT_TRUE(write_comparison_json(compare_profiles(base, next), json_options, json));
    EXPECT_EQ(element_text(page.text, "zor-comparison"), json.text);
  }
}

// The first tile-2 lane of one run is paired with the first of the other, and the second with the
// second. A tile found in one run only still gets its single lane.
TEST(ComparisonHtml, PairsTheLanesOfATileAndKeepsTilesOfOneRunOnly) {
  // Tile 2 twice in each run: the first with the first, the second with the
  // second; tile 5 exists in the new run only. Clock rates differ: cycles.
  const auto tile = [](std::uint32_t number) { return test_support::tile_of_counters(number, {0, 10}); };
  const ProfileReport base{.clock_hz = 100, .tiles = {tile(0), tile(2), tile(2)}};
  const ProfileReport next{.clock_hz = 200, .tiles = {tile(2), tile(5), tile(2), tile(0)}};
  // Default options are used, so the runs are named "base" and "new".
  const auto page = comparison_page(base, next);
  ASSERT_TRUE(page.written) << page.written.error().description();
  // With clock rates of 100 and 200 the page reports clock_hz 0, and lanes are listed by tile
  // number whatever the report order. Tile 0 comes first although it is last in the new run, and
  // tile 5 gets one lane with run 1.
  EXPECT_NE(page.text.find("{\"clock_hz\":0,\"tiles\":[0,0,2,2,2,2,5],\"runs\":[\"base\",\"new\"],"
                           "\"lane_runs\":[0,1,0,1,0,1,1],"),
            std::string::npos);
}

TEST(ComparisonHtml, RefusesATimelineOfAnotherReportAndEscapesRunNames) {
  const auto [base, next] = test_support::two_runs();
  const auto base_timeline = profile_timeline(base, TimeOrigin::Shared);
  test_support::TextSink sink;
  // The new-run timeline is made from the base report, so the writer must refuse it and leave the
  // sink empty.
  const auto refused =
      write_comparison_html(base, base_timeline, next, profile_timeline(base, TimeOrigin::Shared),
                            compare_profiles(base, next), ComparisonHtmlOptions{}, sink);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().description(), "profile timeline or summary was not made from this report");
  EXPECT_EQ(sink.text, "");

  // A base name that would end the script must appear only in escaped form.
  const auto page = comparison_page(base, next, ComparisonHtmlOptions{.base_name = "</script><script>alert(1)",
                                                                .new_name = "new",
                                                                .rows = ComparisonHtmlOptions{}.rows,
                                                                .highlighted = 10});
  ASSERT_TRUE(page.written);
  EXPECT_EQ(page.text.find("</script><script>alert"), std::string::npos);
  EXPECT_NE(page.text.find("\\u003c/script>\\u003cscript>alert(1)"), std::string::npos);
}

}  // namespace
}  // namespace zor
