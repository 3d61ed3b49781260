// zorpkg end to end: the command line itself.
#include "cli_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zorpkg::cli_test {
namespace {

using testing::HasSubstr;

// Each argument list must be refused as a usage error: status 2, a message that starts with the
// error prefix, and empty standard output. The cases cover a missing command or operand, an
// unknown option, tile numbers that are words, negative, 2^32 in decimal or hex, or a bare "0x",
// clock rates that are zero, negative, 2^64 or signed with a plus, and more than one use of "-" in
// a single call.
TEST_F(ZorpkgTest, UsageErrorsExitWithTwo) {
  const auto report = path("r.bin");
  const std::vector<std::vector<std::string>> cases{
      {},
      {"info"},
      {"info", "a.pkg", "--bogus"},
      {"pack", "in.json"},
      {"tile-image", "a.pkg", "--tile", "zero", "-o", "x"},
      {"tile-image", "a.pkg", "--tile", "-1", "-o", "x"},
      {"tile-image", "a.pkg", "--tile", "4294967296", "-o", "x"},
      {"tile-image", "a.pkg", "--tile", "0x", "-o", "x"},
      {"hexdump", "a.pkg", "--tile", "0x100000000"},
      {"profile", "a.pkg", "--runtime-output", "b", "--clock-hz", "0", "-o", report},
      {"profile", "a.pkg", "--runtime-output", "b", "--clock-hz", "-5", "-o", report},
      {"profile", "a.pkg", "--runtime-output", "b", "--clock-hz", "18446744073709551616", "-o", report},
      {"profile", "a.pkg", "--runtime-output", "b", "--clock-hz", "+5", "-o", report},
      {"profile", "-", "--runtime-output", "-", "--clock-hz", "1", "-o", report},
      {"profile-show", report, "--top", "-1"},
      {"profile-show", report, "--tile", "1", "--tile", "-1"},
      {"validate", "-", "-"},
      {"profile-show", report, "--json", "--chrome-trace", "-"},
  };
  for (const auto& arguments : cases) {
    const auto outcome = run(arguments);
    // The arguments are printed with each failure because the loop gives no other clue to which
    // case failed.
    EXPECT_EQ(outcome.status, 2) << testing::PrintToString(arguments) << outcome.err;
    EXPECT_THAT(outcome.err, testing::StartsWith("zorpkg: error: ")) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.out, "");
  }
}

// Complaints are matched as a prefix, so a suggestion may be followed by more text, while the
// cases ending in a newline show that no suggestion follows. Options before the command, both
// separate and joined with '=', must be passed over when the command is found, and help with an
// unknown name is refused in the same way.
TEST_F(ZorpkgTest, UnknownCommandsAreNamedWithTheNearestKnownOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;
  };
  for (const auto& [arguments, complaint] : std::vector<Case>{
           {{"infoo", "x"}, "unknown command 'infoo' (did you mean 'info'?)"},
           {{"tile_image"}, "unknown command 'tile_image' (did you mean 'tile-image'?)"},
           {{"-v", "--max-input", "4K", "valdiate", "a.pkg"}, "unknown command 'valdiate' (did you mean 'validate'?)"},
           {{"--max-input=4K", "profile-shwo"}, "unknown command 'profile-shwo' (did you mean 'profile-show'?)"},
           {{"frobnicate"}, "unknown command 'frobnicate'\n"},
           {{"help", "dupm"}, "unknown command 'dupm' (did you mean 'dump'?)"},
           {{"help", "frobnicate"}, "unknown command 'frobnicate'\n"},
       }) {
    const auto outcome = run(arguments);
    EXPECT_EQ(outcome.status, 2) << testing::PrintToString(arguments);
    EXPECT_THAT(outcome.err, testing::StartsWith("zorpkg: error: " + complaint)) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.out, "");
  }
}

// help alone must print exactly what --help prints, and help followed by a command exactly what
// that command's --help prints, help included.
TEST_F(ZorpkgTest, HelpCommandPrintsWhatHelpOptionsPrint) {
  const auto overall = run({"help"});
  EXPECT_EQ(overall.status, 0) << overall.err;
  EXPECT_EQ(overall.out, run({"--help"}).out);
  for (const char* command : {"info", "profile", "help"}) {
    const auto own = run({"help", command});
    EXPECT_EQ(own.status, 0) << command << own.err;
    EXPECT_EQ(own.out, run({command, "--help"}).out) << command;
  }
}

// The names of the commands that `help`, the text of zorpkg --help, lists:
// each on a line of its own after two spaces, before its description.
std::vector<std::string> listed_commands(const std::string& help) {
  std::vector<std::string> names;
  // The search includes the newline before the heading, so only a line that is exactly
  // "Subcommands:" starts the list; without such a line the result is empty and the caller's
  // Contains check fails.
  const auto heading = help.find("\nSubcommands:\n");
  if (heading == std::string::npos) {
    return names;
  }
  std::istringstream lines(help.substr(heading + std::string_view("\nSubcommands:\n").size()));
  // An empty line ends the section, so reading stops there.
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    // Only lines indented by exactly two spaces hold a name; lines indented further, such as
    // continued descriptions, are skipped.
    if (line.size() > 2 && line.starts_with("  ") && line[2] != ' ') {
      // The name runs to the first space after the indent; if there is none, find gives npos, and
      // the huge length npos - 2 takes the rest of the line.
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

TEST_F(ZorpkgTest, EverySubcommandExplainsItself) {
  const auto help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  const auto commands = listed_commands(help.out);
  ASSERT_THAT(commands, testing::Contains("help")) << help.out;
  // Every listed command, help among them, must answer --help with status 0 and a usage line for
  // itself.
  for (const auto& command : commands) {
    const auto own = run({command, "--help"});
    EXPECT_EQ(own.status, 0) << command;
    // A description, then how to call it.
    EXPECT_THAT(own.out, HasSubstr("\nUsage: zorpkg " + command)) << command;
  }
  EXPECT_THAT(run({"profile-show", "--help"}).out, HasSubstr("--chrome-trace"));

  const auto version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The tool's, the library's and the schemas' versions, one a line.
  EXPECT_EQ(version.out, "zorpkg " ZORPKG_VERSION "\nlibrary " ZORPKG_VERSION
                         "\npackage schema 5\nprofile schema 5 (reads 1 to 5)\n");
}

}  // namespace
}  // namespace zorpkg::cli_test
