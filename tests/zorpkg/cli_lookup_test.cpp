// zorpkg end to end: looking up one tile and addresses, the shapes of JSON
// output, and the conventions of a terminal (colour, help, suggestions).
#include "cli_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zor/package/profile.hpp>

#include <cstdlib>
#include <sstream>

namespace zorpkg::cli_test {
namespace {

using Json = nlohmann::ordered_json;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Tiles 0 and 5 with the same segment address; symbols in tile memory, a
// region of tile 5 and one of every tile, a weight sliced onto each tile.
zor::Application two_tiles() {
  // Tile 0 has one 8-byte segment holding 4 data bytes; tile 5 has a 0x100-byte segment holding 4
  // bytes and an empty 0x10-byte one at 0x50000.
  zor::Application application;
  application.tiles.push_back(zor::TileImage{
      .physical_tile = 0,
      .entry_point = 0x4c000,
      .segments = {zor::Segment{.address = 0x4c000, .memory_size = 8, .data = {1, 2, 3, 4}}}});
  application.tiles.push_back(zor::TileImage{
      .physical_tile = 5,
      .entry_point = 0x4c000,
      .segments = {zor::Segment{.address = 0x4c000, .memory_size = 0x100, .data = {1, 2, 3, 4}},
                   zor::Segment{.address = 0x50000, .memory_size = 0x10, .data = {}}}});
  // One weight is sliced onto each tile, so filtering by tile keeps w5 and drops w0.
  application.weights.push_back(zor::Binding{
      .name = "w0", .dtype = "u8", .shape = {4}, .slices = {zor::RegionSlice{.tile = 0, .tile_address = 0x4c000, .size = 4}}});
  application.weights.push_back(zor::Binding{
      .name = "w5", .dtype = "u8", .shape = {4}, .slices = {zor::RegionSlice{.tile = 5, .tile_address = 0x4c000, .size = 4}}});
  // "far" at 0x90000 lies in no segment of either tile.
  application.debug_symbols = {zor::DebugSymbol{.name = "start", .address = 0x4c000},
                               zor::DebugSymbol{.name = "loop", .address = 0x4c010},
                               zor::DebugSymbol{.name = "far", .address = 0x90000}};
  // "code" belongs to tile 5 only, "tile0" to tile 0 only, and "stack", with no physical tile,
  // counts for every tile.
  application.debug_regions = {
      zor::DebugRegion{.physical_tile = 5, .address = 0x4c000, .size = 0x20, .name = "code"},
      zor::DebugRegion{.physical_tile = zor::NO_PHYSICAL_TILE, .address = 0x50000, .size = 0x10, .name = "stack"},
      zor::DebugRegion{.physical_tile = 0, .address = 0x4c000, .size = 8, .name = "tile0"}};
  return application;
}

TEST_F(ZorpkgTest, SymbolizeNamesSymbolRegionAndSegmentOfEachAddress) {
  const auto package = write_package("two.pkg", two_tiles());
  // The first argument after the package is the tile, here 0x5, and the rest are addresses, read
  // as hex with 0x and as decimal without: 311551 comes back as 0x4c0ff.
  const auto found = run({"symbolize", package, "0x5", "0x4c000", "0x4c014", "311551", "0x50004", "0x60000"});
  // Tracing 0x4c0ff: "loop" starts at 0x4c010, giving loop+0xef; region "code" ends at 0x4c020 and
  // so misses it; segment 0 is 0x100 long, so 0xff is its last byte.
  ASSERT_EQ(found.status, 0) << found.err;
  // A symbol counts only within the segment it starts in ("loop" does not
  // reach into the segment at 0x50000); regions of other tiles are left out.
  EXPECT_EQ(found.out,
            "0x4c000: start, region code, segment 0+0x0\n"
            "0x4c014: loop+0x4, region code+0x14, segment 0+0x14\n"
            "0x4c0ff: loop+0xef, segment 0+0xff\n"
            "0x50004: no symbol, region stack+0x4, segment 1+0x4\n"
            "0x60000: no symbol, in no segment\n");

  // Tile 4 does not exist; the error names the tiles that are present, 0 and 5.
  const auto missing = run({"symbolize", package, "4", "0x4c000"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "zorpkg: error: " + package + ": no tile 4 in the package (nearest: 0, 5)\n");
  // A tile with no address is a usage error, status 2, not a failed lookup.
  EXPECT_EQ(run({"symbolize", package, "5"}).status, 2);
}

TEST_F(ZorpkgTest, InfoTileShowsOnlyWhatConcernsThatTile) {
  const auto package = write_package("two.pkg", two_tiles());
  const auto shown = run({"info", "--tile", "0x5", package});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_THAT(shown.out, StartsWith("Tiles (1)\n"));
  EXPECT_THAT(shown.out, HasSubstr("Segments (2)\n"));
  // Tile 5's first segment: 0x4c000 plus 0x100 gives the end 0x4c100, memory size 256, 4 data
  // bytes, flags 0x0.
  EXPECT_THAT(shown.out, HasSubstr("     5  0x4c000..0x4c100           256           4  0x0\n"));
  EXPECT_THAT(shown.out, HasSubstr("Bindings (1)\n"));
  EXPECT_THAT(shown.out, HasSubstr("w5"));
  EXPECT_THAT(shown.out, Not(HasSubstr("w0")));
  EXPECT_THAT(shown.out, HasSubstr("Debug symbols (2)\n"));  // not "far", outside its segments
  EXPECT_THAT(shown.out, HasSubstr("Debug regions (2)\n"));  // its own and every tile's
  EXPECT_THAT(shown.out, Not(HasSubstr("Header")));

  const auto json = run({"info", "--json", "--tile", "5", package});
  ASSERT_EQ(json.status, 0) << json.err;
  // The JSON form is an array, here of one element, whose lists are filtered to tile 5 like the
  // text.
  const auto document = Json::parse(json.out);
  ASSERT_EQ(document.size(), 1U);
  EXPECT_EQ(document[0]["tiles"].size(), 1U);
  // Numbers are decimal in JSON: the segment at 0x50000 of size 0x10 gives address 327680 and end
  // 327696, with no data bytes.
  EXPECT_EQ(document[0]["segments"][1], Json::parse(R"({"physical_tile": 5, "address": 327680, "end": 327696,
      "memory_size": 16, "data_bytes": 0, "flags": 0})"));
  EXPECT_EQ(document[0]["bindings"][0]["name"], "w5");

  const auto missing = run({"info", "--tile", "7", package});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "zorpkg: error: " + package + ": no tile 7 in the package (nearest: 0, 5)\n");
}

TEST_F(ZorpkgTest, DumpOfOneTileAndWithoutTheData) {
  const auto package = write_package("two.pkg", two_tiles());
  // --no-data replaces each segment's bytes with their size and FNV-1a hash.
  const auto tile = run({"dump", "--tile", "5", "--no-data", package});
  ASSERT_EQ(tile.status, 0) << tile.err;
  const auto record = Json::parse(tile.out);
  EXPECT_EQ(record["physical_tile"], 5);
  // FNV-1a of 01 02 03 04, and of no bytes.
  EXPECT_EQ(record["segments"][0]["data"], Json::parse(R"({"size": 4, "fnv1a64": "0xbe7a5e775165785d"})"));
  EXPECT_EQ(record["segments"][1]["data"], Json::parse(R"({"size": 0, "fnv1a64": "0xcbf29ce484222325"})"));
  // Tile 1 is not in the package, so dump fails with status 1.
  EXPECT_EQ(run({"dump", "--tile", "1", package}).status, 1);

  // What info shows in hex, dump --hex writes in hex; sizes stay numbers.
  const auto application = exchange_application();
  const auto exchange = write_package("exchange.pkg", application);
  // dump --hex writes host-exchange fields as strings, and info --host --config must show the very
  // same strings.
  const auto hex = Json::parse(run({"dump", "--hex", exchange}).out);
  const auto info = run({"info", "--host", "--config", exchange}).out;
  const auto& host = hex["host_exchange"];
  EXPECT_THAT(info, HasSubstr("startup mark: " + host["startup_mark"].get<std::string>()));
  EXPECT_THAT(info, HasSubstr("offset " + host["command_offset"].get<std::string>()));
  EXPECT_THAT(info, HasSubstr(hex["device_config_writes"][0]["value"].get<std::string>()));
  EXPECT_TRUE(host["pages"][0]["size"].is_number());
  EXPECT_TRUE(hex["tiles"][0]["segments"][0]["memory_size"].is_number());
}

// Every JSON a command prints is laid out alike: exactly as a two-space
// indent writes it, or on one line with --compact.
TEST_F(ZorpkgTest, EveryJsonOutputHasOneLayout) {
  // Two packages that differ, so diff has something to print, and a one-tile report with one
  // sample for profile-show.
  const auto package = write_package("two.pkg", two_tiles());
  const auto other = write_package("exchange.pkg", exchange_application());
  const zor::ProfileReport report{
      .clock_hz = 1000,
      .tiles = {zor::TileProfile{.physical_tile = 0, .samples = {zor::CycleSample{.start_cycle = 1, .end_cycle = 5}}}}};
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(report.write(bytes).has_value());
  const auto report_file = write_file("run.report", std::string(bytes.begin(), bytes.end()));
  const std::vector<std::vector<std::string>> commands{
      {"info", "--json", package},       {"validate", "--json", package}, {"diff", "--json", package, other},
      {"profile-show", "--json", report_file}, {"dump", "--tile", "0", package},
  };
  for (const auto& arguments : commands) {
    const auto indented = run(arguments);
    // Status 1 is allowed because diff exits 1 when the packages differ.
    ASSERT_LE(indented.status, 1) << arguments[0] << ": " << indented.err;
    const auto document = Json::parse(indented.out);
    // The printed text must equal the parsed document dumped with a two-space indent plus a
    // newline; ordered_json keeps the key order, so any other spacing fails.
    EXPECT_EQ(indented.out, document.dump(2) + "\n") << arguments[0];
    auto compact_arguments = arguments;
    // --compact is a global option and goes before the command.
    compact_arguments.insert(compact_arguments.begin(), "--compact");
    EXPECT_EQ(run(compact_arguments).out, document.dump() + "\n") << arguments[0];
  }
}

TEST_F(ZorpkgTest, DiffColoursWhatChangedAndSaysBrieflyWhetherFilesDiffer) {
  auto application = two_tiles();
  const auto before = write_package("before.pkg", application);
  // Two changes: tile 0's entry point moves, and the last weight, w5 at index 1, is removed.
  application.tiles[0].entry_point = 0x4c004;
  application.weights.pop_back();
  const auto after = write_package("after.pkg", application);

  const auto plain = run({"diff", before, after});
  EXPECT_EQ(plain.status, 1);
  // Colour is chosen automatically by default, and this output is not a terminal, so no escape
  // sequence appears.
  EXPECT_THAT(plain.out, Not(HasSubstr("\x1b[")));  // not a terminal
  const auto colored = run({"--color=always", "diff", before, after});
  // The old value is red, the new one green, each followed by a reset.
  EXPECT_THAT(colored.out, HasSubstr("/tiles/0/entry_point: \x1b[31m0x4c000\x1b[0m -> \x1b[32m0x4c004\x1b[0m\n"));
  EXPECT_THAT(colored.out, HasSubstr("\x1b[31m/weights/1: removed"));
  // The value may also follow --color as a separate argument; never gives exactly the plain
  // output.
  EXPECT_EQ(run({"diff", "--color", "never", before, after}).out, plain.out);
  // An explicit --color=always wins over NO_COLOR, which only turns off
  // the automatic choice.
  ::setenv("NO_COLOR", "1", 1);
  // NO_COLOR is set only around this one run and cleared right after, so other runs keep the
  // automatic choice.
  EXPECT_THAT(run({"--color=always", "diff", before, after}).out, HasSubstr("\x1b[32m"));
  ::unsetenv("NO_COLOR");
  const auto error = run({"--color=always", "info", path("missing.pkg")});
  EXPECT_THAT(error.err, StartsWith("zorpkg: \x1b[1;31merror:\x1b[0m " + path("missing.pkg") + ": "));

  // The labels of every command are coloured alike, on the stream they go
  // to, and only there.
  const auto warned = write_file("warned.json", R"({"tiles": [{"entry_point": "0x4c000", "command_address": "0x4c000",
      "segments": [{"address": "0x4c000", "memory_size": 16}]}], "weights": [{"name": "w", "dtype": "float99"}]})");
  // The float99 dtype draws a warning from pack, which still writes warned.pkg for the commands
  // below.
  const auto error_label = std::string("\x1b[1;31merror:\x1b[0m ");
  const auto warning_label = std::string("\x1b[1;35mwarning:\x1b[0m ");
  const auto packed = run({"--color=always", "pack", warned, "-o", path("warned.pkg")});
  EXPECT_THAT(packed.err, StartsWith("zorpkg: " + warning_label + warned + ": dtype"));
  // With --strict, validate counts the warning as an error and prints both labels on stdout,
  // coloured as on stderr.
  const auto checked = run({"--color=always", "validate", "--strict", path("warned.pkg")});
  EXPECT_THAT(checked.out, StartsWith(path("warned.pkg") + ": " + error_label + "1 warning with --strict\n" +
                                      path("warned.pkg") + ": " + warning_label + "dtype"));
  EXPECT_EQ(run({"validate", "--strict", path("warned.pkg")}).out.find('\x1b'), std::string::npos);
  // The requested range is clipped, which hexdump reports as a cyan note on stderr while the dump
  // on stdout stays uncoloured.
  const auto clipped = run({"--color=always", "hexdump", path("warned.pkg"), "--tile", "0", "--address", "0xe7ff0",
                             "--size", "0x100"});
  EXPECT_THAT(clipped.err, StartsWith("zorpkg: \x1b[1;36mnote:\x1b[0m 0xe7ff0.."));
  EXPECT_EQ(clipped.out.find('\x1b'), std::string::npos);

  // -q and --brief print one line when the files differ and nothing when they are equal, with exit
  // status 1 or 0.
  const auto brief = run({"diff", "-q", before, after});
  EXPECT_EQ(brief.status, 1);
  EXPECT_EQ(brief.out, before + " and " + after + " differ\n");
  const auto same = run({"diff", "--brief", before, before});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
  // --brief combined with --json is refused as a usage error, status 2.
  EXPECT_EQ(run({"diff", "-q", "--json", before, after}).status, 2);
}

TEST_F(ZorpkgTest, HelpFitsTheWidthAndMistypedOptionsAreNamed) {
  ::setenv("COLUMNS", "60", 1);
  // The top-level help and three command helps are each checked against a width of 60 columns.
  for (const auto& command : {"", "info", "profile-show", "hexdump"}) {
    // The empty string stands for the top-level --help with no command.
    const auto help = run(std::string(command).empty() ? std::vector<std::string>{"--help"}
                                                       : std::vector<std::string>{command, "--help"});
    EXPECT_EQ(help.status, 0);
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 60U) << command << ": " << line;
    }
    // Ranges in words, not in brackets of 20 digits.
    EXPECT_THAT(help.out, Not(HasSubstr("18446744073709551615"))) << command;
  }
  ::unsetenv("COLUMNS");

  // A misspelt option is named with the one meant, also where the command
  // then lacks what it requires; without one, what it lacks is said.
  // Before the command, the misspelt option's value would otherwise be
  // taken for the command.
  struct Typo {
    std::vector<std::string> arguments;
    std::string named;
  };
  // Each typo exits with status 2 and names the option meant; in the third case "never" must not
  // be taken for a command.
  for (const auto& [arguments, named] :
       {Typo{{"info", "--bindigs", path("any.pkg")}, "--bindigs (did you mean --bindings?)"},
        Typo{{"info", "--bindigs"}, "--bindigs (did you mean --bindings?)"},
        Typo{{"--colr", "never", "info", path("any.pkg")}, "--colr (did you mean --color?)"}}) {
    const auto typo = run(arguments);
    EXPECT_EQ(typo.status, 2);
    EXPECT_THAT(typo.err, HasSubstr(named)) << arguments.front();
    EXPECT_THAT(typo.err, Not(HasSubstr("unknown command"))) << arguments.front();
  }
  // With a correct option but no package, the message says what is lacking.
  const auto missing = run({"info", "--bindings"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("PACKAGE is required"));
}

}  // namespace
}  // namespace zorpkg::cli_test
