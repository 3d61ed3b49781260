// zorpkg end to end: every command that is given a file of another kind says
// what it got and which command takes it.
#include "cli_fixture.hpp"

#include <zor/package/model.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zorpkg::cli_test {
namespace {

TEST_F(ZorpkgTest, CommandsNameTheKindOfFileTheyWereGiven) {
  const auto package = write_package("model.pkg", exchange_application());
  std::vector<std::uint8_t> report_bytes;
  const zor::ProfileReport empty_report{.clock_hz = 1, .tiles = {}};
  ASSERT_TRUE(empty_report.write(report_bytes));
  const auto report = write_file("report.bin", std::string(report_bytes.begin(), report_bytes.end()));
  const auto json = write_file("model.json", "{\"tiles\": []}\n");
  const auto out = path("out.bin");

  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;
  };
  const auto package_from_report = report + ": this is a profile report, not a package (try zorpkg profile-show)\n";
  const auto package_from_json = json + ": this is JSON, not a package (try zorpkg pack)\n";
  const std::vector<Case> cases{
      {{"info", report}, package_from_report},
      {{"info", json}, package_from_json},
      {{"dump", report}, package_from_report},
      {{"dump", json}, package_from_json},
      {{"tile-image", json, "--tile", "0", "-o", out}, package_from_json},
      {{"profile", report, "--runtime-output", package, "--clock-hz", "1", "-o", out}, package_from_report},
      {{"profile-show", package},
       package + ": this is an application package, not a profile report (try zorpkg info)\n"},
      {{"profile-show", json}, json + ": this is JSON, not a profile report\n"},
      {{"pack", package, "-o", out}, package + ": this is an application package, not JSON (try zorpkg dump)\n"},
      {{"pack", report, "-o", out}, report + ": this is a profile report, not JSON (try zorpkg profile-show --json)\n"},
  };
  for (const auto& [arguments, complaint] : cases) {
    const auto outcome = run(arguments);
    EXPECT_EQ(outcome.status, 1) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.err, "zorpkg: error: " + complaint) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.out, "") << testing::PrintToString(arguments);
    EXPECT_FALSE(exists("out.bin")) << testing::PrintToString(arguments);
  }

  // Streams are told by what they start with.
  const auto piped = run({"pack", "-", "-o", out}, read_file(package));
  EXPECT_EQ(piped.err, "zorpkg: error: <stdin>: this is an application package, not JSON (try zorpkg dump)\n");
  const auto piped_report = run({"info", "-"}, read_file(report));
  EXPECT_EQ(piped_report.err,
            "zorpkg: error: <stdin>: this is a profile report, not a package (try zorpkg profile-show)\n");

  const auto validated = run({"validate", report, json});
  EXPECT_EQ(validated.status, 1);
  EXPECT_EQ(validated.out, report + ": error: " + package_from_report.substr(report.size() + 2) + json +
                               ": error: " + package_from_json.substr(json.size() + 2));
}

}  // namespace
}  // namespace zorpkg::cli_test
