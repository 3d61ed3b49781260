/*
 * Tests which sections package info shows for a one-tile application, in both its text and its
 * JSON. sections_to_show turns the sections named on the command line, plus a second flag, into
 * the set that package_info_text and write_package_info_json render. Two helpers reduce each
 * rendering to its ordered list of section titles or top-level keys. Each test then compares those
 * lists with the expected ones.
 */
#include "package_info.hpp"

#include <zor/package/json.hpp>
#include <zor/package/model.hpp>
#include <zor/package/string_sink.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zorpkg {
namespace {

// One tile of one segment: every section has something to show.
zor::Application one_tile() {
  zor::Application application;
  application.tiles.push_back(zor::TileImage{
      .physical_tile = 3,
      .entry_point = 0x4c000,
      .command_address = 0x4c100,
      .diagnostic_address = 0xe7ffc,
      .segments = {zor::Segment{.address = 0x4c000, .memory_size = 0x20, .data = {1, 2}, .flags = 0}}});
  return application;
}

// The titles of the sections in info's text: the lines that are not indented.
std::vector<std::string> titles(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t start = 0; start < text.size();) {
    // find returns npos on a last line that has no newline; min clamps that to the size, so substr
    // takes the rest of the text.
    const auto end = std::min(text.find('\n', start), text.size());
    const auto line = text.substr(start, end - start);
    if (!line.empty() && line.front() != ' ') {
      // Anything from " (" on, such as a count, is cut so only the title is compared; a line
      // without " (" is kept whole, because find gives npos.
      found.emplace_back(line.substr(0, line.find(" (")));
    }
    // Steps past the newline; after the last line this reaches or passes text.size(), which ends
    // the loop.
    start = end + 1;
  }
  return found;
}

std::vector<std::string> json_keys(const zor::Application& application, const InfoSections& sections) {
  zor::StringSink sink;
  zor::JsonWriter json(sink);
  write_package_info_json(application, sections, "", json);
  // finish closes the JSON document and must succeed before the text is parsed; if it fails, the
  // test fails.
  EXPECT_TRUE(json.finish().has_value());
  // ordered_json keeps keys in document order, so the comparison checks section order as well as
  // presence.
  const auto document = nlohmann::ordered_json::parse(sink.text());
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) {
    keys.push_back(key);
  }
  return keys;
}

// What each flag shows alone, in the text and in the JSON.
struct SectionCase {
  std::string_view flag;
  std::vector<std::string> titles;
  std::vector<std::string> keys;
};

const std::vector<SectionCase> SECTION_CASES{
    {"--header", {"Header"}, {"header"}},
    {"--tiles", {"Tiles"}, {"tiles"}},
    {"--segments", {"Segments"}, {"segments"}},
    {"--bindings", {"Bindings"}, {"bindings"}},
    {"--host", {"Host exchange"}, {"host_exchange"}},
    {"--entry-points", {"Entry points"}, {"entry_points"}},
    {"--config", {"Device configuration writes"}, {"device_config_writes"}},
    {"--profile", {"Profile plans"}, {"profile_plans"}},
    {"--debug", {"Debug symbols", "Debug regions"}, {"debug_symbols", "debug_regions"}},
};

TEST(PackageInfo, EachSectionFlagAloneShowsThatSectionInTextAndJson) {
  // The case table must have as many entries as INFO_SECTIONS, so adding a section without adding
  // a case fails here.
  ASSERT_EQ(INFO_SECTIONS.size(), SECTION_CASES.size());
  const auto application = one_tile();
  for (const auto& test : SECTION_CASES) {
    SCOPED_TRACE(test.flag);
    // Looks the section up by its flag text, the same way the command line names it.
    const auto spec = std::ranges::find(INFO_SECTIONS, test.flag, &InfoSectionSpec::flag);
    ASSERT_NE(spec, INFO_SECTIONS.end());
    InfoSections named;
    named.insert(spec->section);
    const auto shown = sections_to_show(named, false);
    EXPECT_EQ(titles(package_info_text(application, shown)), test.titles);
    EXPECT_EQ(json_keys(application, shown), test.keys);
  }
}

TEST(PackageInfo, NoSectionNamedShowsAllButSegmentsAndATileWhatItHas) {
  const auto application = one_tile();
  // With nothing named and the flag false, every section but Segments is shown, in the order
  // listed below.
  const auto all = sections_to_show(InfoSections{}, false);
  EXPECT_EQ(titles(package_info_text(application, all)),
            (std::vector<std::string>{"Header", "Tiles", "Bindings", "Host exchange", "Entry points",
                                      "Device configuration writes", "Profile plans", "Debug symbols",
                                      "Debug regions"}));
  // With the flag true and nothing named, the JSON keeps tiles, segments, bindings, profile plans
  // and both debug sections. It drops header, host exchange, entry points and configuration
  // writes.
  const auto of_a_tile = sections_to_show(InfoSections{}, true);
  EXPECT_EQ(json_keys(application, of_a_tile),
            (std::vector<std::string>{"tiles", "segments", "bindings", "profile_plans", "debug_symbols",
                                      "debug_regions"}));
}

}  // namespace
}  // namespace zorpkg
