// zorpkg end to end: the package commands.
#include "checks.hpp"
#include "cli_fixture.hpp"
#include "support/message_bytes.hpp"

#include "application.capnp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>

namespace zorpkg::cli_test {
namespace {

using testing::HasSubstr;

TEST_F(ZorpkgTest, ValidateReportsEveryPackageAndFailsIfAnyIsBad) {
  // The good package and the sample come from helper builders. The truncated copy drops the last 8
  // bytes of the sample, so its message declares more data than the file holds.
  const auto good = write_package("good.pkg", exchange_application());
  const auto package = bytes_of(zor::tests::sample());
  const auto truncated = write_file("truncated.pkg", package.substr(0, package.size() - 8));
  const auto missing = path("missing.pkg");

  // Warnings follow the verdict and do not change it.
  const auto good_lines = good + ": ok\n" + good +
                          ": warning: shape [] of f32 is 4 bytes, the binding's slices hold 0 bytes\n"
                          "  at /weights/0/shape (shape-size-mismatch)\n" +
                          good + ": warning: command_address 0x4c100 of tile 0 lies in none of its 1 segments\n"
                          "  at /tiles/0/command_address (address-outside-segments)\n";
  // Naming the same file twice reports it twice. Status 0 shows that warnings alone never fail
  // validate.
  const auto all_good = run({"validate", good, good});
  EXPECT_EQ(all_good.status, 0);
  EXPECT_EQ(all_good.out, good_lines + good_lines);

  // A bad package among good ones gives status 1, and validation still goes on past it to the
  // missing file. Every verdict, errors included, goes to standard output, so standard error stays
  // empty.
  const auto mixed = run({"validate", good, truncated, missing});
  EXPECT_EQ(mixed.status, 1);
  const auto lines = mixed.out;
  // Only the start of the truncation message is fixed, because the sizes it quotes depend on the
  // encoded sample.
  EXPECT_THAT(lines, testing::StartsWith(good_lines + truncated + ": error: truncated: the message declares "));
  EXPECT_THAT(lines, testing::EndsWith("\n" + missing + ": error: i/o: No such file or directory\n"));
  EXPECT_EQ(mixed.err, "");
}

TEST_F(ZorpkgTest, InspectorsShowAPackageThatBreaksARuleThenSayWhere) {
  const auto valid = bytes_of(exchange_application());
  // The edit empties the name of the first debug symbol, which is the only rule this package then
  // breaks.
  const auto broken = zor::test_support::edited<zor::schema::Application>(
      std::span(reinterpret_cast<const std::uint8_t*>(valid.data()), valid.size()),
      [](zor::schema::Application::Builder root) { root.getDebugSymbols()[0].setName(""); });
  const auto package = write_file("broken.pkg", std::string(broken.begin(), broken.end()));
  const std::string where =
      "invalid package debug map\n"
      "  at /debug_symbols/0/name: the name is empty\n";

  // dump still prints the whole package as JSON before it fails with status 1. The empty name and
  // the single host call are visible in that output.
  const auto dumped = run({"dump", package});
  EXPECT_EQ(dumped.status, 1);
  const auto json = nlohmann::json::parse(dumped.out);
  EXPECT_EQ(json["debug_symbols"][0]["name"], "");
  EXPECT_EQ(json["host_exchange"]["calls"].size(), 1U);
  EXPECT_EQ(dumped.err, "zorpkg: error: " + package + ": " + where);

  const auto info = run({"info", package});
  EXPECT_EQ(info.status, 1);
  EXPECT_THAT(info.out, HasSubstr("Host calls (1)\n"));
  EXPECT_EQ(info.err, "zorpkg: error: " + package + ": " + where);

  const auto validated = run({"validate", package});
  EXPECT_EQ(validated.status, 1);
  // validate prints the same text on standard output without the "zorpkg:" prefix, in the same
  // per-file format as its other verdicts.
  EXPECT_EQ(validated.out, package + ": error: " + where);
}

TEST_F(ZorpkgTest, ValidateListsEveryBrokenRuleUpToTheBound) {
  const auto valid = bytes_of(exchange_application());
  const auto broken = zor::test_support::edited<zor::schema::Application>(
      std::span(reinterpret_cast<const std::uint8_t*>(valid.data()), valid.size()),
      [](zor::schema::Application::Builder root) {
        root.getTiles()[0].getSegments()[0].setMemorySize(2);
        root.getInputs()[0].getSlices()[0].setTile(9);
        root.getDebugSymbols()[0].setName("");
      });
  const auto package = write_file("broken.pkg", std::string(broken.begin(), broken.end()));
  const std::string segment =
      ": error: invalid segment on tile 0: address=0x4c000 end=0x4c002 memory_size=2 data_size=4\n"
      "  at /tiles/0/segments/0: data of 4 bytes is longer than memory_size 2\n";
  const std::string symbol =
      ": error: invalid package debug map\n"
      "  at /debug_symbols/0/name: the name is empty\n";
  const std::string slice =
      ": error: binding image references invalid tile memory\n"
      "  at /inputs/0/slices/0/tile: no tile image has physical_tile 9\n";

  const auto all = run({"validate", package});
  EXPECT_EQ(all.status, 1);
  // Errors come in the checker's order (segment, symbol, slice), not the order in which the edits
  // were made.
  EXPECT_EQ(all.out, package + segment + package + symbol + package + slice);

  const auto bounded = run({"validate", "--max-errors", "2", package});
  EXPECT_EQ(bounded.status, 1);
  // With --max-errors 2, the third error is replaced by a count of the rest: 3 - 2 = 1 more error.
  EXPECT_EQ(bounded.out, package + segment + package + symbol + package + ": and 1 more error\n");

  const auto json = run({"validate", "--json", "--max-errors", "2", package});
  EXPECT_EQ(json.status, 1);
  // The JSON output is an array with one document per package. Index 0 is the only package here.
  const auto document = nlohmann::json::parse(json.out)[0];
  EXPECT_EQ(document["ok"], false);
  // error_count counts all three broken rules even though "errors" holds only two. "error" repeats
  // the first entry.
  EXPECT_EQ(document["error_count"], 3);
  ASSERT_EQ(document["errors"].size(), 2U);
  EXPECT_EQ(document["errors"][1]["location"], "/debug_symbols/0/name");
  EXPECT_EQ(document["error"], document["errors"][0]);
}

// pack and profile print the package's warnings where they do their work;
// --strict refuses the package, writing nothing, and -q keeps quiet.
TEST_F(ZorpkgTest, PackAndProfileWarnOnStandardError) {
  // The one segment covers 0x4c000..0x4c010, but the weight slice runs 16 bytes from 0x4c008 to
  // 0x4c018. Its last 8 bytes from 0x4c010 are therefore uninitialised. Together with the unknown
  // dtype, this gives exactly two warnings.
  const auto json = write_file(
      "weights.json",
      R"({"tiles": [{"entry_point": "0x4c000", "command_address": "0x4c000",
                     "segments": [{"address": "0x4c000", "memory_size": 16}]}],
          "weights": [{"name": "w", "dtype": "float99", "slices": [{"tile_address": "0x4c008", "size": 16}]}]})");
  const auto out = path("weights.pkg");
  // Warnings name the file being read, so pack names the JSON file and profile names the package.
  const auto warnings_about = [](const std::string& file) {
    return "zorpkg: warning: " + file +
           ": dtype \"float99\" is not a known element type (f64, f32, f16, bf16, i8, i16, i32, i64, u8, u16, u32, "
           "u64, bool)\n"
           "  at /weights/0/dtype (unknown-dtype)\n"
           "zorpkg: warning: " +
           file +
           ": weight slice 0x4c008..0x4c018 on tile 0 reaches memory no segment initialises, from 0x4c010\n"
           "  at /weights/0/slices/0 (uninitialised-weight-slice)\n";
  };
  const auto warnings = warnings_about(json);

  // --strict turns the two warnings into a failure with status 1. The check that no file exists
  // shows that nothing is written.
  const auto strict = run({"pack", "--strict", json, "-o", out});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, warnings + "zorpkg: error: " + json + ": 2 warnings with --strict\n");
  EXPECT_FALSE(exists("weights.pkg"));

  const auto packed = run({"pack", json, "-o", out});
  EXPECT_EQ(packed.status, 0);
  EXPECT_EQ(packed.err, warnings);
  EXPECT_TRUE(exists("weights.pkg"));
  // -q silences the warnings but leaves the packing itself unchanged.
  EXPECT_EQ(run({"pack", "-q", json, "-o", out}).err, "");

  // The package's own warnings, before the run output is looked at.
  const auto profiled = run({"profile", "--strict", out, "--runtime-output", json, "--clock-hz", "1", "-o",
                             path("report.bin")});
  EXPECT_EQ(profiled.status, 1);
  EXPECT_EQ(profiled.err, warnings_about(out) + "zorpkg: error: " + out + ": 2 warnings with --strict\n");
  EXPECT_FALSE(exists("report.bin"));
}

TEST_F(ZorpkgTest, DumpThenPackReproducesThePackageByteForByte) {
  // Each of the three applications must survive dump and pack with every byte unchanged, so the
  // JSON form loses nothing the binary encoding holds.
  for (const auto& application : {zor::tests::sample(), exchange_application(), profiled_application()}) {
    const auto original = bytes_of(application);
    const auto dumped = run({"dump", write_file("original.pkg", original)});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    ASSERT_EQ(run({"pack", write_file("dumped.json", dumped.out), "-o", path("packed.pkg")}).status, 0);
    EXPECT_EQ(read_file(path("packed.pkg")), original);
  }
}

TEST_F(ZorpkgTest, StandardStreamsStandInForFiles) {
  const auto original = bytes_of(exchange_application());
  // "-" as input reads the second argument of run as standard input. The dump still goes to
  // standard output.
  const auto dumped = run({"dump", "-"}, original);
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_THAT(dumped.out, HasSubstr("\"name\": \"feed\""));

  // Input and output can both be "-" in one command. The packed bytes on standard output must
  // equal the original encoding.
  const auto packed = run({"pack", "-", "-o", "-"}, dumped.out);
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, original);
}

TEST_F(ZorpkgTest, PackRejectsBadJsonAndInvalidApplicationsWithoutWritingAnything) {
  // An existing output file checks that a failed pack leaves it untouched rather than truncating
  // or replacing it.
  const auto existing = write_file("out.pkg", "previous content");
  const struct {
    const char* json;
    const char* error;  // "IN" stands for the JSON file's name
  } cases[] = {
      {R"({"tiles": [{"segments": [{"address": 4294967296}]}]})",
       "IN:1:38: error: /tiles/0/segments/0/address: 4294967296 is out of range for unsigned 32-bit\n"},
      {R"({"tiles": [{"segments": [{"data": "0102", "memory_size": 1, "address": 311296}]}]})",
       "zorpkg: error: IN: invalid segment on tile 0: address=0x4c000 end=0x4c001 memory_size=1 data_size=2\n"},
      {"{}", "zorpkg: error: IN: application has no tiles\n"},
      {"{", "IN:1:2: error: invalid JSON: parse error at line 1, column 2: syntax error while parsing object key - "
             "unexpected end of input"},
  };
  // For every case, only the input and the old output may exist afterwards. No partial or
  // temporary files may remain in the directory.
  for (const auto& [json, error] : cases) {
    const auto in = write_file("in.json", json);
    const auto packed = run({"pack", in, "-o", existing});
    EXPECT_EQ(packed.status, 1) << json;
    auto expected = std::string(error);
    // Only the first "IN" is replaced. Each expected text names the input file at most once.
    if (const auto file = expected.find("IN"); file != std::string::npos) {
      expected.replace(file, 2, in);
    }
    // StartsWith allows the JSON parser to add more text after the fixed part of its message.
    EXPECT_THAT(packed.err, testing::StartsWith(expected));
    EXPECT_EQ(packed.out, "");
    EXPECT_EQ(read_file(existing), "previous content");
    EXPECT_EQ(files(), (std::vector<std::string>{"in.json", "out.pkg"}));
  }
}

// pack reports every fault of its JSON text where it lies, up to where the
// text stops being JSON, and of a text without faults every rule the
// application breaks; --max-errors bounds the list, from a file or a stream.
TEST_F(ZorpkgTest, PackReportsEveryFaultOfItsJson) {
  const auto faulty = std::string(
      "{\"tiles\": [{\"physical_tile\": 1, \"physical_tile\": 2},\n"
      "           {\"segmentz\": [{\"address\": -1}], \"entry_point\": true}],\n"
      " \"inputs\": [{\"dtype\": 7}]\n"
      " \"outputs\": []}\n");
  const auto json = write_file("faulty.json", faulty);
  // Each fault is reported as name:line:column, then its JSON pointer. The unknown field also
  // carries the nearest known name as a suggestion.
  const auto faults_in = [](const std::string& name) {
    return name + ":1:33: error: /tiles/0/physical_tile: duplicate field\n" + name +
           ":2:13: error: /tiles/1/segmentz: unknown field (did you mean \"segments\"?)\n" + name +
           ":2:59: error: /tiles/1/entry_point: expected an unsigned 32-bit integer (or hex string such as "
           "\"0x4c000\"), found boolean\n" +
           name + ":3:23: error: /inputs/0/dtype: expected a string, found number 7\n" + name +
           ":4:10: error: invalid JSON: parse error at line 4, column 10: syntax error while parsing object - unexpected string literal; expected "
           "'}'\n";
  };
  const auto all = run({"pack", json, "-o", path("out.pkg")});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.err, faults_in(json));
  EXPECT_EQ(all.out, "");

  // Read from standard input, the file name becomes "<stdin>". --max-errors 2 keeps the faults at
  // 1:33 and 2:13 and counts the other 5 - 2 = 3.
  const auto bounded = run({"pack", "-", "-o", path("out.pkg"), "--max-errors", "2"}, faulty);
  EXPECT_EQ(bounded.status, 1);
  const auto stdin_faults = faults_in("<stdin>");
  EXPECT_EQ(bounded.err, stdin_faults.substr(0, stdin_faults.find("<stdin>:2:59")) +
                             "zorpkg: and 3 more errors\n");

  // This text parses cleanly, so pack checks the application rules instead. Two tiles share
  // physical_tile 1, and a slice names tile 5.
  const auto broken = write_file("broken.json",
                                 R"({"tiles": [{"physical_tile": 1}, {"physical_tile": 1}],
                                     "inputs": [{"name": "a", "slices": [{"tile": 5, "size": 4}]}]})");
  const auto rules = run({"pack", broken, "-o", path("out.pkg")});
  EXPECT_EQ(rules.status, 1);
  // The broken rules name the file as warnings do, and the warnings come in
  // the same round.
  EXPECT_EQ(rules.err,
            "zorpkg: error: " + broken + ": duplicate physical tile 1\n"
            "  at /tiles/1/physical_tile: /tiles/0 has the same physical_tile\n"
            "zorpkg: error: " + broken + ": binding a references invalid tile memory\n"
            "  at /inputs/0/slices/0/tile: no tile image has physical_tile 5\n"
            "zorpkg: warning: " + broken + ": dtype \"\" is not a known element type (f64, f32, f16, bf16, i8, i16, "
            "i32, i64, u8, u16, u32, u64, bool)\n"
            "  at /inputs/0/dtype (unknown-dtype)\n"
            "zorpkg: warning: " + broken + ": entry_point 0x0 of tile 1 is outside the tile memory window "
            "0x4c000..0xe8000\n"
            "  at /tiles/0/entry_point (address-outside-tile-memory)\n"
            "zorpkg: warning: " + broken + ": command_address 0x0 of tile 1 is outside the tile memory window "
            "0x4c000..0xe8000\n"
            "  at /tiles/0/command_address (address-outside-tile-memory)\n"
            "zorpkg: warning: " + broken + ": entry_point 0x0 of tile 1 is outside the tile memory window "
            "0x4c000..0xe8000\n"
            "  at /tiles/1/entry_point (address-outside-tile-memory)\n"
            "zorpkg: warning: " + broken + ": command_address 0x0 of tile 1 is outside the tile memory window "
            "0x4c000..0xe8000\n"
            "  at /tiles/1/command_address (address-outside-tile-memory)\n");
  // No out.pkg is left behind after any of the three failed packs.
  EXPECT_EQ(files(), (std::vector<std::string>{"broken.json", "faulty.json"}));
}

TEST_F(ZorpkgTest, TileImageWritesTheImageAndReportsWhereItLoads) {
  const auto package = write_package("sample.pkg", zor::tests::sample());
  const auto to_file = run({"tile-image", package, "--tile", "0", "-o", path("tile0.bin")});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  // The sample's tile 0 image is 4 data bytes padded with zeros to 8 bytes, loaded at the window
  // base 0x4c000.
  EXPECT_EQ(to_file.out, "tile 0: load base 0x4c000, 8 bytes\n");
  EXPECT_EQ(read_file(path("tile0.bin")), std::string("\x01\x02\x03\x04\0\0\0\0", 8));

  // When the image goes to standard output, the summary line moves to standard error so the image
  // bytes stay unmixed.
  const auto to_stdout = run({"tile-image", "-", "--tile", "0", "-o", "-"}, bytes_of(zor::tests::sample()));
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, std::string("\x01\x02\x03\x04\0\0\0\0", 8));
  EXPECT_EQ(to_stdout.err, "tile 0: load base 0x4c000, 8 bytes\n");

  // The tile number is parsed as hex, so 0x10 asks for tile 16. The package has no tile 16, so the
  // command fails and no output file is created.
  const auto unknown = run({"tile-image", package, "--tile", "0x10", "-o", path("tile16.bin")});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "zorpkg: error: " + package + ": unknown tile 16\n");
  EXPECT_FALSE(exists("tile16.bin"));
}

TEST_F(ZorpkgTest, FileErrorsNameTheFile) {
  const auto missing = run({"info", path("missing.pkg")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "zorpkg: error: " + path("missing.pkg") + ": i/o: No such file or directory\n");

  const auto package = write_package("sample.pkg", zor::tests::sample());
  // An output path whose directory does not exist fails with status 1, and the error names that
  // output path.
  const auto unwritable = run({"tile-image", package, "--tile", "0", "-o", path("no/such/dir/tile.bin")});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err,
            "zorpkg: error: " + path("no/such/dir/tile.bin") + ": i/o: No such file or directory\n");

  // A file that is no package, among good ones: each command that reads it
  // names it.
  const auto garbage = write_file("garbage.pkg", "not a package");
  const auto run_output = write_file("run.bin", std::string(64, '\0'));
  // The good package comes first in the info lines, so the error must still name the bad file that
  // follows it. Every command that reads a package, a report or JSON shares this message.
  const std::vector<std::vector<std::string>> readers{
      {"dump", garbage},
      {"info", package, garbage},
      {"info", "--json", package, garbage},
      {"tile-image", garbage, "--tile", "0", "-o", path("tile.bin")},
      {"extract", garbage, "x", "-o", path("x.bin")},
      {"hexdump", garbage, "--tile", "0"},
      {"profile", garbage, "--runtime-output", run_output, "--clock-hz", "1", "-o", path("report.bin")},
  };
  for (const auto& arguments : readers) {
    const auto outcome = run(arguments);
    EXPECT_EQ(outcome.status, 1) << testing::PrintToString(arguments);
    EXPECT_THAT(outcome.err,
                testing::StartsWith("zorpkg: error: " + garbage + ": not a package, report or JSON text: "))
        << testing::PrintToString(arguments);
  }
}

TEST_F(ZorpkgTest, VerboseRunsPrintTheLibraryEvents) {
  const auto package = write_package("sample.pkg", zor::tests::sample());
  // One -v before the command shows INFO events from the library on standard error, and validate
  // still exits 0.
  const auto validated = run({"-v", "validate", package});
  EXPECT_EQ(validated.status, 0);
  EXPECT_EQ(validated.err,
            "INFO zor_package: reading application package\n"
            "INFO zor_package: application package read tiles=1 compiler=0.1.0\n");

  // -vv also works after the command's own arguments and adds TRACE events, such as the
  // reconstruction of the tile image.
  const auto image = run({"tile-image", package, "--tile", "0", "-o", path("tile.bin"), "-vv"});
  EXPECT_EQ(image.status, 0);
  EXPECT_THAT(image.err,
              HasSubstr("TRACE zor_package: reconstructing tile image physical_tile=0 load_base=0x4c000 "
                        "image_bytes=8\n"));

  // A single -v must not show TRACE lines.
  EXPECT_EQ(run({"-v", "tile-image", package, "--tile", "0", "-o", path("tile.bin")}).err.find("TRACE"),
            std::string::npos);
}

}  // namespace
}  // namespace zorpkg::cli_test
