// zorpkg end to end: warnings, extract, hexdump and diff.
#include "cli_fixture.hpp"
#include "support/message_bytes.hpp"
#include "support/written.hpp"

#include "application.capnp.h"

#include <zor/package/model.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zorpkg::cli_test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Bytes = std::vector<std::uint8_t>;

// Consecutive byte values that wrap at 256: counting(3, 0xfe) gives fe ff 00.
Bytes counting(std::size_t count, std::uint8_t first) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Byte-for-byte text, for write_file and for comparing with read_file.
std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

zor::RegionSlice slice(std::uint32_t tile, std::uint32_t address, std::uint64_t file_offset, std::uint64_t size) {
  return zor::RegionSlice{.tile = tile, .tile_address = address, .file_offset = file_offset, .size = size};
}

// Nothing to warn about: tile 0 holds 0x100 bytes of counting data at
// 0x4c000 and, after a gap, "zor!" at 0x4c200. The input "x" (f32 [2, 2])
// is bytes 0x20..0x30 of tile 0 in two halves listed back to front; the
// weight "w" (u16 [4]) is bytes 0x200..0x208; the output "y" (i8 [3])
// and the profile counters of tile 0's two steps come back from a run.
zor::Application placed() {
  // Byte n of the first segment holds the value n, so the expected extracts can be read straight
  // off the addresses.
  zor::Application application;
  application.tiles = {
      zor::TileImage{.physical_tile = 0,
                     .entry_point = 0x4c000,
                     .command_address = 0x4c080,
                     .segments = {zor::Segment{.address = 0x4c000, .memory_size = 0x100, .data = counting(0x100, 0)},
                                  zor::Segment{.address = 0x4c200, .memory_size = 8, .data = {'z', 'o', 'r', '!'}}}}};
  // Slice file offsets give the order: offset 0 is 0x4c020 and offset 8 is 0x4c028, so the extract
  // is bytes 0x20 to 0x2f even though the slices are listed the other way round.
  application.inputs = {zor::Binding{
      .name = "x", .dtype = "f32", .shape = {2, 2}, .slices = {slice(0, 0x4c028, 8, 8), slice(0, 0x4c020, 0, 8)}}};
  // Outputs are read one after another from the run's buffer in listed order: y is bytes 0 to 3
  // and the counters are bytes 3 to 15.
  application.outputs = {
      zor::Binding{.name = "y", .dtype = "i8", .shape = {3}, .slices = {slice(0, 0x4c300, 0, 3)}},
      zor::Binding{.name = "profile.cycles", .dtype = "u32", .shape = {3}, .slices = {slice(0, 0x4c310, 0, 12)}},
  };
  // Covers all 8 bytes of the second segment: "zor!" and then the 4 bytes past its data, which
  // read as zero.
  application.weights = {zor::Binding{.name = "w", .dtype = "u16", .shape = {4}, .slices = {slice(0, 0x4c200, 0, 8)}}};
  // The profile-slice-mismatch case shows that these two steps match the 12 counter bytes and a
  // third step does not.
  application.profile_tiles = {zor::TileProfilePlan{
      .physical_tile = 0, .steps = {zor::ProfileStep{.local_index = 0}, zor::ProfileStep{.local_index = 1}}}};
  application.entry_points = {zor::EntryPoint{.name = "main"}};
  // Labels the first hexdump line when --symbols is given.
  application.debug_symbols = {zor::DebugSymbol{.name = "start", .address = 0x4c000}};
  return application;
}

// The written package of `application` after `edit` has changed its
// message, for what the writer's rules refuse.
template <class Edit>
std::string edited_package(const zor::Application& application, Edit&& edit) {
  // The edit is applied to the written bytes, so the package can hold what the writer refuses.
  const auto bytes = zor::test_support::written(application);
  const auto changed = zor::test_support::edited<zor::schema::Application>(bytes, std::forward<Edit>(edit));
  return {changed.begin(), changed.end()};
}

// One change to placed(), the warning kind it must cause and the JSON pointer where that warning
// is reported.
struct WarningCase {
  std::string kind;
  std::function<void(zor::Application&)> change;
  std::string location;
};

// Each case changes placed() in one way and expects one warning: ok without --strict, status 1
// with it, and the kind and location in JSON.
TEST_F(ZorpkgTest, ValidateWarnsWithLocationsAndFailsOnlyWhenStrict) {
  const std::vector<WarningCase> cases{
      {"unknown-dtype", [](zor::Application& a) { a.weights[0].dtype = "float99"; }, "/weights/0/dtype"},
      {"shape-size-mismatch",
       [](zor::Application& a) {
         // f32 [7, 7] needs 196 bytes, but the input's slices hold 16.
         a.inputs[0].shape = {7, 7};
       },
       "/inputs/0/shape"},
      {"address-outside-tile-memory", [](zor::Application& a) { a.tiles[0].entry_point = 0x100; },
       "/tiles/0/entry_point"},
      {"address-outside-segments", [](zor::Application& a) { a.tiles[0].command_address = 0x4c100; },
       "/tiles/0/command_address"},
      {"duplicate-entry-point-name",
       [](zor::Application& a) { a.entry_points.push_back(zor::EntryPoint{.name = "main"}); }, "/entry_points/1/name"},
      {"duplicate-debug-symbol-name",
       [](zor::Application& a) { a.debug_symbols.push_back(zor::DebugSymbol{.name = "start"}); },
       "/debug_symbols/1/name"},
      // Reported at the slice listed later, the weight's.
      {"overlapping-binding-slices", [](zor::Application& a) { a.outputs[0].slices[0].tile_address = 0x4c204; },
       "/weights/0/slices/0"},
      {"profile-slice-mismatch",
       [](zor::Application& a) { a.profile_tiles[0].steps.push_back(zor::ProfileStep{.local_index = 2}); },
       "/outputs/1/slices/0/size"},
  };
  // Without changes the package passes even with --strict, which shows that each case's warning
  // comes only from its change.
  const auto clean = write_package("clean.pkg", placed());
  const auto strict_clean = run({"validate", "--strict", clean});
  EXPECT_EQ(strict_clean.status, 0);
  EXPECT_EQ(strict_clean.out, clean + ": ok\n");

  // Address 0x100 lies below the window base; 0x4c100 lies in the window but in the gap between
  // the two segments; y moved to 0x4c204 overlaps the weight at 0x4c200..0x4c208.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.kind);
    auto application = placed();
    test.change(application);
    const auto package = write_package(test.kind + ".pkg", application);
    const auto lenient = run({"validate", package});
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    // A warning still prints "ok" and exits 0; the warning follows on its own lines.
    EXPECT_THAT(lenient.out, testing::StartsWith(package + ": ok\n" + package + ": warning: "));
    EXPECT_THAT(lenient.out, HasSubstr("\n  at " + test.location + " (" + test.kind + ")\n"));

    // With --strict the same single warning turns into an error and exit status 1.
    const auto strict = run({"validate", "--strict", package});
    EXPECT_EQ(strict.status, 1);
    EXPECT_THAT(strict.out, testing::StartsWith(package + ": error: 1 warning with --strict\n"));

    // JSON reports ok as true and lists the warning with its kind and location.
    const auto json = run({"validate", "--json", package});
    EXPECT_EQ(json.status, 0);
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document[0]["ok"], true);
    EXPECT_EQ(document[0]["warnings"][0]["kind"], test.kind);
    EXPECT_EQ(document[0]["warnings"][0]["location"], test.location);
  }
}

// Entry point 0 lies outside the window and warns, so with --strict this file fails without an
// error.
TEST_F(ZorpkgTest, ValidateJsonNamesTheBrokenRule) {
  auto application = placed();
  application.tiles[0].entry_point = 0;
  const auto package = write_package("warned.pkg", application);
  const auto missing = path("missing.pkg");
  // JSON has one entry per file, in the order given; any failing file makes the status 1.
  const auto outcome = run({"validate", "--json", "--strict", package, missing});
  EXPECT_EQ(outcome.status, 1);
  const auto document = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(document[0]["file"], package);
  EXPECT_EQ(document[0]["ok"], false);
  EXPECT_EQ(document[0]["error"], nullptr);
  EXPECT_EQ(document[1]["ok"], false);
  EXPECT_EQ(document[1]["error"]["description"], "i/o: No such file or directory");
  EXPECT_EQ(document[1]["warnings"], nlohmann::json::array());
}

// The byte 0xff is not valid UTF-8.
TEST_F(ZorpkgTest, ValidateJsonTakesAFileNameThatIsNotUtf8) {
  const auto package = write_package("bad\xff.pkg", placed());
  const auto outcome = run({"validate", "--json", package});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const auto document = nlohmann::json::parse(outcome.out);
  // The bad byte is written as U+FFFD, so the JSON still parses.
  EXPECT_EQ(document[0]["file"], path("bad\xef\xbf\xbd.pkg"));
  EXPECT_EQ(document[0]["ok"], true);
}

struct ExtractCase {
  std::string name;
  std::vector<std::string> arguments;  // after the package
  Bytes expected;
};

// The run output is 3 bytes for y and then the counters 100, 250 and 400, 15 bytes in all.
TEST_F(ZorpkgTest, ExtractWritesTheBytesThatMadeTheBinding) {
  const auto package = write_package("placed.pkg", placed());
  Bytes run_output{0xf0, 0xf1, 0xf2};
  // Low byte first: 250 becomes fa 00 00 00.
  for (const std::uint32_t counter : {100U, 250U, 400U}) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
      run_output.push_back(static_cast<std::uint8_t>(counter >> shift));
    }
  }
  const auto run_file = write_file("run.bin", text_of(run_output));
  // Inputs and weights are read from the package's tile memory; outputs and counters are read from
  // the run file at their place in the output order.
  const std::vector<ExtractCase> cases{
      {"input in two slices", {"x"}, counting(16, 0x20)},
      {"weight with zeroed memory", {"w"}, {'z', 'o', 'r', '!', 0, 0, 0, 0}},
      {"output", {"y", "--runtime-output", run_file}, {0xf0, 0xf1, 0xf2}},
      {"counters", {"profile.cycles", "--runtime-output", run_file}, Bytes(run_output.begin() + 3, run_output.end())},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> arguments{"extract", package};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    arguments.insert(arguments.end(), {"-o", path("out.bin")});
    const auto outcome = run(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(path("out.bin")), text_of(test.expected));
  }

  // The error lists every binding name: inputs first, then outputs, then weights.
  const auto unknown = run({"extract", package, "nothing", "-o", path("none.bin")});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "zorpkg: error: " + package +
                             ": no binding named \"nothing\"\n"
                             "  no input, output or weight has this name; the bindings are \"x\", \"y\", "
                             "\"profile.cycles\", \"w\"\n");
  // Two bytes are one too few for y's 3 bytes.
  const auto short_run = write_file("short.bin", "ab");
  const auto beyond = run({"extract", package, "y", "--runtime-output", short_run, "-o", path("none.bin")});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_THAT(beyond.err, HasSubstr("binding \"y\" exceeds runtime output\n  at /outputs/0: its 3 bytes start at "
                                    "byte 0 (after the outputs before it), the buffer holds 2 bytes\n"));
  // A failed extract creates no output file.
  EXPECT_FALSE(exists("none.bin"));
}

// A package that breaks the rule of unique names: an output named as an
// input. With a run's output, the output is extracted and described.
TEST_F(ZorpkgTest, ExtractDescribesTheBindingItTook) {
  // The output is renamed "x" only after writing, because the writer refuses a name used twice.
  const auto package = write_file("shared.pkg", edited_package(placed(), [](zor::schema::Application::Builder root) {
                                    root.getOutputs()[0].setName("x");
                                  }));
  // 15 bytes cover the renamed output and the counters behind it.
  const auto run_file = write_file("run.bin", std::string(15, '\x7f'));
  struct Case {
    std::vector<std::string> source;
    std::string line;
    std::string npy_header;
  };
  // Without a run file the input "x" is taken; with one the output is. The npy descr follows the
  // dtype: '<f4' for f32, '|i1' for i8.
  const std::vector<Case> cases{
      {{}, "\"x\": 16 bytes, f32 [2, 2]\n", "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 2), }"},
      {{"--runtime-output", run_file}, "\"x\": 3 bytes, i8 [3]\n",
       "{'descr': '|i1', 'fortran_order': False, 'shape': (3,), }"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.line);
    std::vector<std::string> arguments{"extract", package, "x", "--format", "npy", "-o", path("x.npy")};
    arguments.insert(arguments.end(), test.source.begin(), test.source.end());
    const auto outcome = run(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, test.line);
    EXPECT_THAT(read_file(path("x.npy")), HasSubstr(test.npy_header));
  }
}

// Skipped when numpy is missing, so the test needs no Python to pass elsewhere.
TEST_F(ZorpkgTest, ExtractAsNpyReadsBackInNumpy) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
    GTEST_SKIP() << "numpy for /usr/bin/python3 is missing (scripts/install-deps installs it)";
  }
  auto application = placed();
  // An unknown dtype over 3 bytes at 0x4c040, which hold 64, 65 and 66 in the counting data.
  application.weights.push_back(
      zor::Binding{.name = "odd", .dtype = "float99", .shape = {2}, .slices = {slice(0, 0x4c040, 0, 3)}});
  const auto package = write_package("placed.pkg", application);
  // numpy is run in its own process, and the dtype, shape and values it prints are compared as
  // text.
  const auto load = [&](const std::string& file) {
    const auto printed = path("printed.txt");
    const auto command =
        "/usr/bin/python3 -c 'import numpy, sys; a = numpy.load(sys.argv[1]); "
        "print(a.dtype, a.shape, a.tolist())' " +
        file + " > " + printed;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(printed);
  };

  const auto weight = run({"extract", package, "w", "--format", "npy", "-o", path("w.npy")});
  EXPECT_EQ(weight.status, 0) << weight.err;
  EXPECT_EQ(weight.err, "");
  // "zo", "r!", 0, 0 as little-endian 16-bit numbers.
  EXPECT_EQ(load(path("w.npy")), "uint16 (4,) [28538, 8562, 0, 0]\n");

  const auto input = run({"extract", package, "x", "--format", "npy", "-o", path("x.npy")});
  EXPECT_EQ(input.status, 0) << input.err;
  EXPECT_THAT(load(path("x.npy")), testing::StartsWith("float32 (2, 2) "));

  // The unknown dtype falls back to bytes: uint8 with shape (3,) from the slice size, not the
  // declared [2], plus a warning.
  const auto odd = run({"extract", package, "odd", "--format", "npy", "-o", path("odd.npy")});
  EXPECT_EQ(odd.status, 0) << odd.err;
  EXPECT_EQ(odd.err, "zorpkg: warning: dtype \"float99\" is not a known element type; stored as bytes\n");
  EXPECT_EQ(load(path("odd.npy")), "uint8 (3,) [64, 65, 66]\n");
}

struct HexdumpCase {
  std::string name;
  std::vector<std::string> range;
  std::string lines;
};

// Segments of 8 and 4 bytes hold 4 and 2 data bytes, so the dump shows zeros past the data and
// "----" for the gap 0x4c008..0x4c010.
TEST_F(ZorpkgTest, HexdumpShowsTileAddressesAndMarksUncoveredBytes) {
  auto application = placed();
  application.tiles[0].segments = {zor::Segment{.address = 0x4c000, .memory_size = 8, .data = {'A', 'B', 'C', 'D'}},
                                   zor::Segment{.address = 0x4c010, .memory_size = 4, .data = {0x7f, 'z'}}};
  application.inputs.clear();
  application.weights.clear();
  const auto package = write_package("gap.pkg", application);
  // 0x4c006 plus 0xc reaches 0x4c012: 2 zeros, 8 gap bytes and 2 data bytes. 311316 is 0x4c014,
  // which is past the image, so all 3 bytes are dashes.
  const std::vector<HexdumpCase> cases{
      {"the whole image",
       {},
       "0004c000: 4142 4344 0000 0000 ---- ---- ---- ----  ABCD....        \n"
       "0004c010: 7f7a 0000                                .z..\n"},
      {"a range across the gap",
       {"--address", "0x4c006", "--size", "0xc"},
       "0004c006: 0000 ---- ---- ---- ---- 7f7a            ..        .z\n"},
      {"decimal, past the image",
       {"--address", "311316", "--size", "3"},
       "0004c014: ---- --                                     \n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> arguments{"hexdump", package, "--tile", "0"};
    arguments.insert(arguments.end(), test.range.begin(), test.range.end());
    const auto outcome = run(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, test.lines);
  }
  // The tile number is given in hex and reported in decimal.
  const auto unknown = run({"hexdump", package, "--tile", "0x10"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "zorpkg: error: " + package + ": unknown tile 16\n");
  // 0xfffffff0 + 0x20 passes 2^32, so the range is refused rather than wrapped.
  const auto wrapping = run({"hexdump", package, "--tile", "0", "--address", "0xfffffff0", "--size", "0x20"});
  EXPECT_EQ(wrapping.status, 1);
  EXPECT_THAT(wrapping.err, HasSubstr("0xfffffff0 + 0x20 bytes reaches beyond 32-bit tile addresses"));
}

// Repeated lines squeeze to "*" unless -v; symbols label the lines they
// start in and are never squeezed away; a range is cut at the end of the
// tile memory window; overlapping segments are warned about.
TEST_F(ZorpkgTest, HexdumpSqueezesRepeatsLabelsSymbolsAndStaysInTheWindow) {
  // The second segment, 0xe7fe0 plus 0x20 bytes, ends exactly at 0xe8000, the window's end.
  auto application = placed();
  application.tiles[0].segments = {zor::Segment{.address = 0x4c000, .memory_size = 0x60, .data = {'A', 'B'}},
                                   zor::Segment{.address = 0xe7fe0, .memory_size = 0x20}};
  application.inputs.clear();
  application.weights.clear();
  // A symbol in the middle of the zero lines, to show that labels stop the squeezing.
  application.debug_symbols.push_back(zor::DebugSymbol{.name = "table", .address = 0x4c040});
  const auto package = write_package("zeros.pkg", application);
  const std::string zeros = "0000 0000 0000 0000 0000 0000 0000 0000  ................\n";
  const auto line = [&](std::string_view address) { return std::string(address) + ": " + zeros; };
  const std::string first = "0004c000: 4142 0000 0000 0000 0000 0000 0000 0000  AB..............\n";

  const auto squeezed = run({"hexdump", package, "--tile", "0", "--address", "0x4c000", "--size", "0x60"});
  EXPECT_EQ(squeezed.status, 0) << squeezed.err;
  // The lines from 0x4c020 to 0x4c040 repeat the 0x4c010 line and become "*"; the last line is
  // printed even though it repeats.
  EXPECT_EQ(squeezed.out, first + line("0004c010") + "*\n" + line("0004c050"));
  EXPECT_EQ(squeezed.err, "");

  const auto every = run({"hexdump", package, "--tile", "0", "--address", "0x4c000", "--size", "0x60", "-v"});
  EXPECT_EQ(every.out, first + line("0004c010") + line("0004c020") + line("0004c030") + line("0004c040") +
                           line("0004c050"));

  const auto labelled = run({"hexdump", package, "--tile", "0", "--address", "0x4c000", "--size", "0x60", "--symbols"});
  // The label at 0x4c040 ends the squeezed run, so only 0x4c020 and 0x4c030 fall under "*".
  EXPECT_EQ(labelled.out, "0004c000 <start>:\n" + first + line("0004c010") + "*\n0004c040 <table>:\n" +
                              line("0004c040") + line("0004c050"));

  // 0xe7ff0 + 0x100 passes 0xe8000, so only one line is shown, with a note on stderr and status 0.
  const auto clipped = run({"hexdump", package, "--tile", "0", "--address", "0xe7ff0", "--size", "0x100"});
  EXPECT_EQ(clipped.status, 0) << clipped.err;
  EXPECT_EQ(clipped.out, line("000e7ff0"));
  EXPECT_EQ(clipped.err,
            "zorpkg: note: 0xe7ff0..0xe80f0 reaches past the tile memory window 0x4c000..0xe8000; shown up to "
            "0xe8000\n");

  // Moving segment 1 to 0x4c050 makes 0x4c050..0x4c070 overlap segment 0's 0x4c000..0x4c060, so
  // the overlap is 0x4c050..0x4c060.
  const auto overlapping =
      write_file("overlap.pkg", edited_package(application, [](zor::schema::Application::Builder root) {
                   root.getTiles()[0].getSegments()[1].setAddress(0x4c050);
                 }));
  const auto warned = run({"hexdump", overlapping, "--tile", "0", "--address", "0x4c040", "--size", "0x20"});
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_EQ(warned.err, "zorpkg: warning: " + overlapping +
                            ": segments 0 and 1 of tile 0 overlap at 0x4c050..0x4c060; the bytes shown there are one "
                            "segment's\n");
}

// A segment far above the others, which only a package that breaks the
// rules can hold, makes the whole image 4 GiB: only a range asked for is
// shown.
TEST_F(ZorpkgTest, HexdumpShowsAnImageLargerThanTileMemoryOnlyInTheRangeAskedFor) {
  // Segment 1 moved to 0xfffffff8 ends at 2^32, so the image spans 0x100000000 - 0x4c000 =
  // 0xfffb4000 bytes.
  const auto package = write_file("far.pkg", edited_package(placed(), [](zor::schema::Application::Builder root) {
                                    root.getTiles()[0].getSegments()[1].setAddress(0xfffffff8);
                                  }));
  const auto whole = run({"hexdump", package, "--tile", "0"});
  EXPECT_EQ(whole.status, 1);
  EXPECT_EQ(whole.out, "");
  EXPECT_EQ(whole.err, "zorpkg: error: " + package +
                           ": tile 0: 0x4c000..0x100000000 is 0xfffb4000 bytes, more than the 0x9c000 bytes of tile "
                           "memory; give --address and --size for the range to show\n");
  // An address without a size is still unbounded and is refused the same way.
  const auto from_address = run({"hexdump", package, "--tile", "0", "--address", "0x4c100"});
  EXPECT_EQ(from_address.status, 1);
  EXPECT_THAT(from_address.err, HasSubstr("give --address and --size"));

  // An explicit range shows "zor!" and then the segment's 4 zero bytes.
  const auto asked = run({"hexdump", package, "--tile", "0", "--address", "0xfffffff8", "--size", "8"});
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(asked.out, "fffffff8: 7a6f 7221 0000 0000                      zor!....\n");
}

struct DiffCase {
  std::string name;
  std::function<void(zor::Application&)> change;
  int status;
  std::string out;
};

// Exit status 0 means no differences, 1 means differences, and 2 means a file could not be
// compared.
TEST_F(ZorpkgTest, DiffPrintsOneLinePerDifferenceThenASummary) {
  const auto before = write_package("before.pkg", placed());
  const std::vector<DiffCase> cases{
      {"equal", [](zor::Application&) {}, 0, "no differences\n"},
      {"one byte", [](zor::Application& a) { a.tiles[0].segments[0].data[0xf4] = 0x13; }, 1,
       "/tiles/0/segments/0/data: 1 byte differs at 0x4c0f4 (0xf4 -> 0x13)\n"
       "1 difference: 0 changed, 0 added, 0 removed, 1 byte range (1 byte)\n"},
      {"added tile",
       [](zor::Application& a) {
         // The added tile copies tile 0's segments, and diff reports it as one added tile, not
         // byte by byte.
         a.tiles.push_back(zor::TileImage{.physical_tile = 1, .segments = a.tiles[0].segments});
       },
       1,
       "/tiles/1: added TileImage physical_tile 1\n"
       "1 difference: 0 changed, 1 added, 0 removed, 0 byte ranges (0 bytes)\n"},
      {"changed fields",
       [](zor::Application& a) {
         // Two field changes print two lines, in the order the fields appear in the package.
         a.tiles[0].entry_point = 0x4c010;
         a.weights[0].dtype = "i16";
       },
       1,
       "/tiles/0/entry_point: 0x4c000 -> 0x4c010\n"
       "/weights/0/dtype: \"u16\" -> \"i16\"\n"
       "2 differences: 2 changed, 0 added, 0 removed, 0 byte ranges (0 bytes)\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto application = placed();
    test.change(application);
    const auto after = write_package("after.pkg", application);
    const auto outcome = run({"diff", before, after});
    EXPECT_EQ(outcome.status, test.status) << outcome.err;
    EXPECT_EQ(outcome.out, test.out);
  }

  // A fresh write of the same application compares equal, so writing is repeatable.
  const auto json = run({"diff", "--json", before, write_package("after.pkg", placed())});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(nlohmann::json::parse(json.out)["equal"], true);
  // A byte range is where the line says it is: the tile address of its first
  // byte and of the byte past it, and its offsets in the segment's data.
  auto one_byte = placed();
  // Byte 0xf4 of the counting data holds 0xf4. In JSON that is offsets 244 to 245 and address
  // 0x4c000 + 244 = 311540, with before 244 and after 19 (0x13).
  one_byte.tiles[0].segments[0].data[0xf4] = 0x13;
  const auto bytes = run({"diff", "--json", before, write_package("after.pkg", one_byte)});
  EXPECT_EQ(bytes.status, 1) << bytes.err;
  const auto range = nlohmann::json::parse(bytes.out)["differences"][0];
  EXPECT_EQ(range, nlohmann::json::parse(R"json({"kind": "bytes", "path": "/tiles/0/segments/0/data", "offset": 244,
      "end": 245, "differing": 1, "address": 311540, "end_address": 311541, "before": 244, "after": 19,
      "line": "/tiles/0/segments/0/data: 1 byte differs at 0x4c0f4 (0xf4 -> 0x13)"})json"));

  // A missing file gives status 2 and prints nothing on stdout.
  const auto trouble = run({"diff", before, path("missing.pkg")});
  EXPECT_EQ(trouble.status, 2);
  EXPECT_EQ(trouble.out, "");
}

// Two reports that differ only in clock_hz.
TEST_F(ZorpkgTest, DiffComparesProfileReportsButNotAReportWithAPackage) {
  zor::ProfileReport report{
      .clock_hz = 1000,
      .tiles = {zor::TileProfile{.physical_tile = 0, .samples = {zor::CycleSample{.start_cycle = 1, .end_cycle = 5}}}}};
  Bytes first;
  ASSERT_TRUE(report.write(first).has_value());
  report.clock_hz = 2000;
  Bytes second;
  ASSERT_TRUE(report.write(second).has_value());
  const auto a = write_file("a.report", text_of(first));
  const auto b = write_file("b.report", text_of(second));
  const auto reports = run({"diff", "--json", a, b});
  EXPECT_EQ(reports.status, 1) << reports.err;
  const auto document = nlohmann::json::parse(reports.out);
  EXPECT_EQ(document["differences"][0]["path"], "/clock_hz");
  EXPECT_EQ(document["differences"][0]["line"], "/clock_hz: 1000 -> 2000");
  // Numbers are JSON numbers, as everywhere else.
  EXPECT_EQ(document["differences"][0]["before"], 1000);
  EXPECT_EQ(document["differences"][0]["after"], 2000);
  EXPECT_EQ(document["summary"]["changed"], 1);

  // A report and a package never compare; this is status 2, not a difference.
  const auto mixed = run({"diff", a, write_package("p.pkg", placed())});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_THAT(mixed.err, HasSubstr("only files of one kind compare"));

  // A damaged report says what is wrong with it as a report, and JSON
  // points at the command that packs it.
  const auto cut = run({"diff", a, write_file("cut.report", text_of(first).substr(0, first.size() - 8))});
  EXPECT_EQ(cut.status, 2);
  EXPECT_THAT(cut.err, HasSubstr("cut.report: "));
  EXPECT_THAT(cut.err, Not(HasSubstr("not a package")));
  // A file that is neither a report nor a package gets a hint that points at pack.
  const auto json = run({"diff", write_file("p.json", "{}"), a});
  EXPECT_EQ(json.status, 2);
  EXPECT_THAT(json.err, HasSubstr("(try zorpkg pack)"));
}

// Two packages of 60 MiB that differ in one byte: the comparison reads both
// where they lie and holds nothing else in proportion to their bytes.
TEST_F(ZorpkgTest, DiffOfLargePackagesIsBoundedByReadingThem) {
  // 100 tiles of 600 KiB each make 61,440,000 bytes per package.
  constexpr std::uint32_t tiles = 100;
  constexpr std::uint32_t data_size = 600 * 1024;
  const auto a = path("a.pkg");
  const auto b = path("b.pkg");
  // The packages are built in a forked child that exits, so this process never holds the two
  // applications.
  const pid_t maker = ::fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    zor::Application application;
    for (std::uint32_t tile = 0; tile < tiles; ++tile) {
      application.tiles.push_back(
          zor::TileImage{.physical_tile = tile,
                         .segments = {zor::Segment{.address = 0x4c000,
                                                   .memory_size = data_size,
                                                   .data = counting(data_size, static_cast<std::uint8_t>(tile))}}});
    }
    const bool first = application.write_file(a).has_value();
    // Tile 57's data counts from 57, so byte 0x1234 holds 0x39 + 0x34 = 0x6d; flipping the low bit
    // gives 0x6c at 0x4c000 + 0x1234 = 0x4d234.
    application.tiles[57].segments[0].data[0x1234] ^= 1;
    const bool second = application.write_file(b).has_value();
    ::_exit(first && second ? 0 : 1);
  }
  int made = -1;
  // The child's exit status says whether both writes succeeded.
  ASSERT_EQ(::waitpid(maker, &made, 0), maker);
  ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0);

  const auto outcome = run({"diff", a, b});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_EQ(outcome.out,
            "/tiles/57/segments/0/data: 1 byte differs at 0x4d234 (0x6d -> 0x6c)\n"
            "1 difference: 0 changed, 0 added, 0 removed, 1 byte range (1 byte)\n");
  // The operating system's account of a child started from this process
  // includes what this process held, so the peak is taken by time(1),
  // which starts zorpkg from a small process of its own.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine count in the resident set";
#endif
  if (std::system("/usr/bin/time -f %M true > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "/usr/bin/time is missing (scripts/install-deps installs it)";
  }
  const auto peak_file = path("peak.txt");
  const auto timed =
      std::string("/usr/bin/time -f %M -o ") + peak_file + " " + ZORPKG_BINARY + " diff " + a + " " + b + " > /dev/null";
  // diff exits 1 because the packages differ, so system returns non-zero.
  EXPECT_NE(std::system(timed.c_str()), 0);  // the packages differ
  // The last line; time(1) puts the exit status before it.
  const auto report = read_file(peak_file);
  // time(1) reports %M in KiB; searching back from the second-to-last character skips the final
  // newline and finds the start of the last line.
  const std::uint64_t peak_bytes = std::stoull(report.substr(report.rfind('\n', report.size() - 2) + 1)) * 1024;
  const std::uint64_t both = 2ULL * tiles * data_size;
  // The peak may hold both packages' bytes, once each, plus 32 MiB for everything else.
  EXPECT_LT(peak_bytes, both + (32ULL << 20)) << "peak resident " << (peak_bytes >> 20) << " MiB";
}

}  // namespace
}  // namespace zorpkg::cli_test
