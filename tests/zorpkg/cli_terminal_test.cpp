// zorpkg end to end: names that would move the cursor or break a line reach
// the terminal escaped in every text output, and whole in every JSON one.
#include "cli_fixture.hpp"
#include "support/message_bytes.hpp"

#include "application.capnp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zorpkg::cli_test {
namespace {

using testing::HasSubstr;

struct NameCase {
  std::string label;
  std::string name;
  // The name as text output shows it inside a line.
  std::string shown;
};

const std::vector<NameCase>& hostile_names() {
  static const std::vector<NameCase> cases{
      {"NUL", std::string("in\0put", 6), "in\\x00put"},
      {"line feed", "in\nput", "in\\nput"},
      {"carriage return", "in\rput", "in\\rput"},
      {"escape sequence", "in\x1b[2Jput", "in\\x1b[2Jput"},
      {"C1 next line", "in\xc2\x85put", "in\\u0085put"},
      {"C1 control sequence introducer", "in\xc2\x9b" "2Jput", "in\\u009b2Jput"},
      {"line separator", "in\xe2\x80\xa8put", "in\\u2028put"},
      {"paragraph separator", "in\xe2\x80\xa9put", "in\\u2029put"},
  };
  return cases;
}

// Whether `text` is printable ASCII in lines, as every output here is but
// for the names.
bool shows_as_is(const std::string& text) {
  return std::ranges::all_of(text, [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); });
}

// The exchange sample with its first input named `name`.
zor::Application named_application(const std::string& name) {
  auto application = exchange_application();
  application.inputs[0].name = name;
  return application;
}

// The first input's first slice lies outside tile memory: the rule names
// the binding.
const std::string BROKEN_RULE = " references invalid tile memory";
const std::string BROKEN_WHERE =
    "  at /inputs/0/slices/0: 0x0..0x10 is outside the tile memory window 0x4c000..0xe8000\n";

TEST_F(ZorpkgTest, HostileNamesReachTheTerminalEscapedAndJsonWhole) {
  const auto clean = run({"info", write_package("clean.pkg", exchange_application())});
  ASSERT_EQ(clean.status, 0) << clean.err;
  const auto before = write_package("before.pkg", named_application("x"));
  for (const auto& test : hostile_names()) {
    SCOPED_TRACE(test.label);
    const auto valid_bytes = bytes_of(named_application(test.name));
    const auto valid = write_file("valid.pkg", valid_bytes);
    const auto broken_bytes = zor::test_support::edited<zor::schema::Application>(
        std::span(reinterpret_cast<const std::uint8_t*>(valid_bytes.data()), valid_bytes.size()),
        [](zor::schema::Application::Builder root) { root.getInputs()[0].getSlices()[0].setTileAddress(0); });
    const auto broken = write_file("broken.pkg", std::string(broken_bytes.begin(), broken_bytes.end()));
    const std::string message = "binding " + test.shown + BROKEN_RULE;

    // Error lines: the whole message, one line, then where.
    for (const auto& command : {"dump", "info"}) {
      const auto shown = run({command, broken});
      EXPECT_EQ(shown.status, 1) << command;
      EXPECT_EQ(shown.err, "zorpkg: error: " + broken + ": " + message + "\n" + BROKEN_WHERE) << command;
    }
    auto dumped = nlohmann::json::parse(run({"dump", valid}).out);
    EXPECT_EQ(dumped["inputs"][0]["name"], test.name);
    dumped["inputs"][0]["slices"][0]["tile_address"] = 0;
    const auto json = write_file("broken.json", dumped.dump());
    const auto packed = run({"pack", json, "-o", path("out.pkg")});
    EXPECT_EQ(packed.status, 1);
    EXPECT_THAT(packed.err, testing::StartsWith("zorpkg: error: " + json + ": " + message + "\n" + BROKEN_WHERE));

    const auto validated = run({"validate", broken});
    EXPECT_EQ(validated.status, 1);
    EXPECT_EQ(validated.out, broken + ": error: " + message + "\n" + BROKEN_WHERE);
    const auto validated_json = run({"validate", "--json", broken});
    EXPECT_EQ(validated_json.status, 1);
    EXPECT_EQ(nlohmann::json::parse(validated_json.out)[0]["error"]["description"],
              "binding " + test.name + BROKEN_RULE);

    // Tables quote the name and keep their lines.
    const auto info = run({"info", valid});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("  input   \"" + test.shown + "\"  u8"));
    EXPECT_EQ(std::ranges::count(info.out, '\n'), std::ranges::count(clean.out, '\n'));
    EXPECT_TRUE(shows_as_is(info.out)) << info.out;
    const auto info_json = run({"info", "--json", valid});
    EXPECT_EQ(info_json.status, 0) << info_json.err;
    EXPECT_EQ(nlohmann::json::parse(info_json.out)[0]["bindings"][0]["name"], test.name);

    // A difference is one line.
    const auto diffed = run({"diff", before, valid});
    EXPECT_EQ(diffed.status, 1) << diffed.err;
    EXPECT_EQ(diffed.out,
              "/inputs/0/name: \"x\" -> \"" + test.shown +
                  "\"\n"
                  "1 difference: 1 changed, 0 added, 0 removed, 0 byte ranges (0 bytes)\n");
    const auto diffed_json = run({"diff", "--json", before, valid});
    EXPECT_EQ(nlohmann::json::parse(diffed_json.out)["differences"].size(), 1U);
  }
}

// File names come from the command line and may be anything, bytes that are
// not UTF-8 among them: a terminal in an 8-bit mode reads 0x9b as the start
// of a control sequence.
TEST_F(ZorpkgTest, FileNamesReachTheTerminalEscaped) {
  const auto package = write_package("odd\x9b" "2J\n.pkg", exchange_application());
  const std::string shown = path("odd\\x9b2J\\n.pkg");
  const auto validated = run({"validate", package});
  EXPECT_EQ(validated.status, 0) << validated.err;
  EXPECT_THAT(validated.out, testing::StartsWith(shown + ": ok\n"));
  EXPECT_TRUE(shows_as_is(validated.out));
  const auto missing = run({"info", package + ".missing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "zorpkg: error: " + shown + ".missing: i/o: No such file or directory\n");

  // A JSON reader's message quotes what it read, here bytes that are not
  // UTF-8.
  const auto json = write_file("odd.json", "{\"inputs\": [{\"name\": \"in\xff\x9b\"}]}");
  const auto packed = run({"pack", json, "-o", path("out.pkg")});
  EXPECT_EQ(packed.status, 1);
  EXPECT_THAT(packed.err, HasSubstr("last read: '\"in\\xff'\n"));
  EXPECT_TRUE(shows_as_is(packed.err)) << packed.err;
}

}  // namespace
}  // namespace zorpkg::cli_test
