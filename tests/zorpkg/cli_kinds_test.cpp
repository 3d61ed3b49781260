// zorpkg end to end: every command that is given a file of another kind says
// what it got and which command takes it.
#include "cli_fixture.hpp"
#include "support/full_application.hpp"
#include "support/writer_variants.hpp"

#include <zor/package/model.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zorpkg::cli_test {
namespace {

// Builds one file of each kind the tool reads (a package, a profile report and a JSON text), then
// hands each to commands that expect another kind.
TEST_F(ZorpkgTest, CommandsNameTheKindOfFileTheyWereGiven) {
  const auto package = write_package("model.pkg", exchange_application());
  std::vector<std::uint8_t> report_bytes;
  // A clock of 1 Hz and no tiles is enough to write a report; the ASSERT stops the test here
  // because every later case reads this file.
  const zor::ProfileReport empty_report{.clock_hz = 1, .tiles = {}};
  ASSERT_TRUE(empty_report.write(report_bytes));
  // The report bytes are copied into a string byte for byte, since write_file takes text.
  const auto report = write_file("report.bin", std::string(report_bytes.begin(), report_bytes.end()));
  const auto json = write_file("model.json", "{\"tiles\": []}\n");
  // Commands that write take this path, and each case checks afterwards that nothing was written
  // there.
  const auto out = path("out.bin");

  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;
  };
  // Complaints shared by several commands; the validate check at the end reuses them with their
  // path prefix cut off.
  const auto package_from_report = report + ": this is a profile report, not a package (try zorpkg profile-show)\n";
  const auto package_from_json = json + ": this is JSON, not a package (try zorpkg pack)\n";
  // Commands that read a package use the two shared complaints, profile-show expects a report and
  // pack expects JSON; the hint names the command that takes the file, and profile-show given JSON
  // carries no hint.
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
  // Every case must fail with status 1, print only the one error line, write nothing to stdout and
  // leave out.bin absent, so a command that wrote its output before checking the kind would fail
  // here.
  for (const auto& [arguments, complaint] : cases) {
    const auto outcome = run(arguments);
    EXPECT_EQ(outcome.status, 1) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.err, "zorpkg: error: " + complaint) << testing::PrintToString(arguments);
    EXPECT_EQ(outcome.out, "") << testing::PrintToString(arguments);
    EXPECT_FALSE(exists("out.bin")) << testing::PrintToString(arguments);
  }

  // Streams are told by what they start with.
  const auto piped = run({"pack", "-", "-o", out}, read_file(package));
  // The second argument to run is fed as standard input; with the path "-", the message names
  // <stdin> and the kind is told from the bytes alone.
  EXPECT_EQ(piped.err, "zorpkg: error: <stdin>: this is an application package, not JSON (try zorpkg dump)\n");
  const auto piped_report = run({"info", "-"}, read_file(report));
  EXPECT_EQ(piped_report.err,
            "zorpkg: error: <stdin>: this is a profile report, not a package (try zorpkg profile-show)\n");

  // Validate takes several files, goes on after the first one fails and reports each on stdout as
  // PATH: error: followed by the complaint without its own path.
  const auto validated = run({"validate", report, json});
  EXPECT_EQ(validated.status, 1);
  // Each complaint starts with its path and ": ", so cutting path length plus 2 leaves the text
  // after it; for a path P the first part becomes "P: error: this is a profile report, not a
  // package (try zorpkg profile-show)".
  EXPECT_EQ(validated.out, report + ": error: " + package_from_report.substr(report.size() + 2) + json +
                               ": error: " + package_from_json.substr(json.size() + 2));
}

// Files of no kind the tool takes are named for their signature or refused
// with the evidence, in the tool's words; the message layer's own text is
// at most a detail line.
TEST_F(ZorpkgTest, FilesOfNoKnownKindAreSaidToBeNoneWithTheEvidence) {
  // The package from exchange_application as raw bytes, the base for the truncated and damaged
  // cases.
  const auto package = bytes_of(exchange_application());
  // A copy, so the intact bytes stay available for the truncated case below.
  auto damaged = package;
  // The root pointer's offset points far past its segment.
  damaged.replace(8, 4, "\xfc\xff\xff\x7f");
  struct Case {
    std::string name;
    std::string bytes;
    std::string complaint;
  };
  // Prefix for files that match no signature: the tool says it takes none of its three kinds, then
  // gives the evidence.
  const std::string none = "not a package, report or JSON text: ";
  // The first four cases carry only a file signature and are named by it; the rest get the
  // evidence: emptiness, a length under one word, a declared size larger than the file, or the
  // segment count their first word would declare.
  const std::vector<Case> cases{
      {"ls",
       std::string("\x7f"
                   "ELF\x02\x01\x01\x00",
                   8) +
           std::string(56, '\0'),
       "this is an ELF file, not a package"},
      {"image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "this is a PNG image, not a package"},
      {"data.gz", std::string("\x1f\x8b\x08\x00\0\0\0\0", 8), "this is a gzip-compressed file, not a package"},
      {"array.npy", std::string("\x93NUMPY\x01\x00v\x00{'descr': '<f4'}"), "this is a NumPy array file, not a package"},
      {"empty", "", none + "the file is empty"},
      {"one", "x", none + "1 byte, fewer than the first word of a message"},
      {"cut.pkg", package.substr(0, package.size() - 16),
       fmt::format("truncated: the message declares {} bytes, the file holds {}", package.size(), package.size() - 16)},
      {"random.bin", std::string("\x88\x2a\x91\x07\x3c\xe0\x55\x19\x02\xaa\x7d\x61", 12),
       none + "12 bytes whose first word would declare 126,954,121 segments"},
  };
  // Each case is written under its own name and given to info; the whole error line is compared,
  // path included.
  for (const auto& [name, bytes, complaint] : cases) {
    const auto file = write_file(name, bytes);
    const auto outcome = run({"info", file});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_EQ(outcome.err, "zorpkg: error: " + file + ": " + complaint + "\n") << name;
  }

  // Each command names what it expected.
  const auto elf = path("ls");
  // The same ELF file given to pack and to profile-show: only the kind named after "not" changes,
  // to what that command reads.
  EXPECT_EQ(run({"pack", elf, "-o", path("out.pkg")}).err,
            "zorpkg: error: " + elf + ": this is an ELF file, not JSON text\n");
  EXPECT_EQ(run({"profile-show", elf}).err,
            "zorpkg: error: " + elf + ": this is an ELF file, not a profile report\n");
  // Pack failed on the kind, so no output package may be left behind.
  EXPECT_FALSE(exists("out.pkg"));

  // A package whose message cannot be followed.
  const auto broken = write_file("damaged.pkg", damaged);
  // Only bytes 8 to 11 were overwritten, so the file is still taken for a package but its message
  // cannot be followed.
  const auto outcome = run({"info", broken});
  EXPECT_EQ(outcome.status, 1);
  // Only the tool's own line and the start of the indented detail line are fixed; the text after
  // "capnp: " is left to the library.
  EXPECT_THAT(outcome.err, testing::StartsWith("zorpkg: error: " + broken +
                                               ": damaged package: its message cannot be decoded\n  capnp: "));
}


// Copies the bytes into a string, one char per byte, so write_file can store binary data
// unchanged.
std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// A view onto the string's own storage, not a copy: it stays valid only while `text` lives and is
// not changed.
std::span<const std::uint8_t> bytes_in(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `text` with every `name` in it replaced by "FILE".
std::string unnamed(std::string text, const std::string& name) {
  // The search resumes where the replacement began; for a path P, "P: error" becomes "FILE:
  // error", so runs on different paths compare equal.
  for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
    text.replace(at, name.size(), "FILE");
  }
  return text;
}

// Whatever another writer's layout, every command reads the file as the
// one our writer wrote: the same output, and diff finds them equal.
TEST_F(ZorpkgTest, EveryCommandReadsOtherWritersLayouts) {
  const auto ours = bytes_of(exchange_application());
  // A second application with no debug symbols or regions, the base of the older layout, so that
  // layout is compared against a package of the same content.
  auto without_debug = exchange_application();
  without_debug.debug_symbols.clear();
  without_debug.debug_regions.clear();
  // Each variant is made by a test_support helper from our writer's bytes; only "older.pkg" starts
  // from the application without debug data.
  const std::vector<std::pair<std::string, std::string>> packages{
      {"newer.pkg", text_of(zor::test_support::with_root_size(bytes_in(ours), 3, 13))},
      {"older.pkg", text_of(zor::test_support::with_root_size(bytes_in(bytes_of(without_debug)), 2, 10))},
      {"600.pkg", text_of(zor::test_support::with_segment_count(bytes_in(ours), 600))},
      {"604.pkg", text_of(zor::test_support::with_segment_count(bytes_in(ours), 604))},
  };
  const auto original = write_file("ours.pkg", ours);
  const auto older_original = write_package("ours-older.pkg", without_debug);
  // Each command lacks only its file argument, which goes right after the command name.
  const std::vector<std::vector<std::string>> commands{
      {"validate"},
      {"info"},
      {"dump"},
      {"hexdump", "--tile", "0"},
      {"tile-image", "--tile", "0", "-o", "-"},
      {"extract", "image", "-o", "-"},
      {"symbolize", "0", "0x4c000"}};
  for (const auto& [name, bytes] : packages) {
    const auto file = write_file(name, bytes);
    // Each variant is compared with the package of the same content: older.pkg with
    // ours-older.pkg, every other one with ours.pkg.
    const auto& same = name == "older.pkg" ? older_original : original;
    for (const auto& command : commands) {
      auto arguments = command;
      // For example {"hexdump", "--tile", "0"} becomes {"hexdump", file, "--tile", "0"}.
      arguments.insert(arguments.begin() + 1, file);
      auto expected_arguments = command;
      expected_arguments.insert(expected_arguments.begin() + 1, same);
      const auto read = run(arguments);
      const auto expected = run(expected_arguments);
      EXPECT_EQ(read.status, expected.status) << name << " " << command.front() << ": " << read.err;
      // Outputs mention the path they were given, so each path is masked to FILE before comparing.
      EXPECT_EQ(unnamed(read.out, file), unnamed(expected.out, same)) << name << " " << command.front();
      EXPECT_EQ(unnamed(read.err, file), unnamed(expected.err, same)) << name << " " << command.front();
    }
    // Besides matching output, validate must accept each variant and diff must find no difference
    // from its reference.
    EXPECT_EQ(run({"validate", file}).status, 0) << name;
    const auto compared = run({"diff", same, file});
    EXPECT_EQ(compared.status, 0) << name << ": " << compared.out << compared.err;
  }

  std::vector<std::uint8_t> report_bytes;
  // The same check for a profile report: one written from full_profile_report and a variant with
  // another root size.
  ASSERT_TRUE(zor::test_support::full_profile_report().write(report_bytes));
  const auto report = write_file("ours.bin", text_of(report_bytes));
  const auto newer_report = write_file("newer.bin", text_of(zor::test_support::with_root_size(report_bytes, 3, 2)));
  const auto shown = run({"profile-show", newer_report});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(unnamed(shown.out, newer_report), unnamed(run({"profile-show", report}).out, report));
  EXPECT_EQ(run({"diff", report, newer_report}).status, 0);
}

// What reading says comes first, as the library says it: a null root has
// an incompatible header; a first segment without a root word is the
// message layer's fault.
TEST_F(ZorpkgTest, WhatReadingSaysComesFirst) {
  // Sixteen bytes which, as the comment above says, hold a null root; the tool must report them as
  // an incompatible package header.
  const auto null_root = write_file("null-root.pkg", std::string("\0\0\0\0\1\0\0\0", 8) + std::string(8, '\0'));
  const auto zeros = write_file("zeros.bin", std::string(64, '\0'));
  const auto header = run({"info", null_root});
  EXPECT_EQ(header.status, 1);
  EXPECT_THAT(header.err, testing::StartsWith("zorpkg: error: " + null_root + ": incompatible package header\n"));
  const auto no_root = run({"info", zeros});
  EXPECT_EQ(no_root.status, 1);
  // Here the whole text is fixed: the tool's line, then the library's message indented under "
  // capnp: ".
  EXPECT_EQ(no_root.err, "zorpkg: error: " + zeros +
                             ": damaged package: its message cannot be decoded\n"
                             "  capnp: Message did not contain a root pointer.\n");
}

// A pipe gets the answer the same bytes get as a file, even when they
// declare more than the input limit.
TEST_F(ZorpkgTest, APipeGetsTheAnswerOfAFile) {
  // Three inputs that fail in different ways: JSON, the same 12 noise bytes as random.bin, and the
  // first 64 bytes of a package, which is truncated.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"model.json", "{\"tiles\": []}\n"},
           {"noise.bin", std::string("\x88\x2a\x91\x07\x3c\xe0\x55\x19\x02\xaa\x7d\x61", 12)},
           {"cut.pkg", bytes_of(exchange_application()).substr(0, 64)}}) {
    const auto file = write_file(name, bytes);
    const auto from_file = run({"info", file});
    const auto piped = run({"info", "-"}, bytes);
    EXPECT_EQ(piped.status, 1) << name;
    // Both messages have their name masked to FILE, so only the wording and the evidence, such as
    // declared and held sizes, must match.
    EXPECT_EQ(unnamed(piped.err, "<stdin>"), unnamed(from_file.err, file)) << name;
  }
}

}  // namespace
}  // namespace zorpkg::cli_test
