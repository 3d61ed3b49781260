// zorpkg end to end: info, and the JSON forms of dump and pack.
#include "checks.hpp"
#include "cli_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zorpkg::cli_test {
namespace {

using testing::HasSubstr;
using Json = nlohmann::ordered_json;

// 256 tiles of one segment each, tensors spread over them, a host call and
// profile plans for the first two tiles.
zor::Application large_application() {
  // Keeps profiled_application's bindings and profile plan and replaces only its tiles.
  auto application = profiled_application();
  application.tiles.clear();
  for (std::uint32_t tile = 0; tile < 256; ++tile) {
    // Each tile gets a 512-byte (0x200) window from 0x4c000, which gives the range
    // 0x4c000..0x4c200. Its last data byte is the tile index, so no two images are equal. The
    // diagnostic word 0xe7ffc lies 4 bytes below the window end 0xe8000.
    application.tiles.push_back(zor::TileImage{
        .physical_tile = tile,
        .entry_point = 0x4c000,
        .command_address = 0x4c100,
        .diagnostic_address = 0xe7ffc,
        .segments = {zor::Segment{
            .address = 0x4c000, .memory_size = 0x200, .data = {1, 2, 3, static_cast<std::uint8_t>(tile)}, .flags = 0}},
    });
  }
  std::vector<zor::RegionSlice> slices;
  for (std::uint32_t tile = 0; tile < 256; ++tile) {
    // 256 slices of 64 bytes at consecutive file offsets make 16,384 bytes, the byte count shown
    // for both x and w, which share this list.
    slices.push_back(zor::RegionSlice{.tile = tile, .tile_address = 0x50000, .file_offset = tile * 64U, .size = 64});
  }
  application.inputs.push_back(zor::Binding{.name = "x", .dtype = "f32", .shape = {256, 16}, .slices = slices});
  application.weights.push_back(zor::Binding{.name = "w", .dtype = "bf16", .shape = {256, 32}, .slices = slices});
  auto exchange = exchange_application();
  application.host_exchange = exchange.host_exchange;
  application.entry_points = exchange.entry_points;
  application.device_config_writes = exchange.device_config_writes;
  application.debug_symbols = exchange.debug_symbols;
  application.debug_regions = exchange.debug_regions;
  // A copy of the first plan moves to tile 1 with one step fewer, giving the "0 2" and "1 1" rows.
  application.profile_tiles.push_back(application.profile_tiles.front());
  application.profile_tiles.back().physical_tile = 1;
  application.profile_tiles.back().steps.pop_back();
  // An 8-byte slice on tile 1 gives profile.cycles 2 slices and 20 bytes (12 + 8).
  application.outputs.back().slices.push_back(
      zor::RegionSlice{.tile = 1, .tile_address = 0x4f100, .file_offset = 12, .size = 8});
  return application;
}

TEST_F(ZorpkgTest, InfoShowsEverySectionWithAddressesInHex) {
  const auto shown = run({"info", write_package("model.pkg", exchange_application())});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The memory window spans 0xe8000 - 0x4c000 = 0x9c000 = 638,976 bytes. The debug region's tile
  // shows as "any"; the JSON test shows the same value as 4294967295.
  EXPECT_EQ(
      shown.out,
      "Header\n"
      "  compiler version: 0.1.0\n"
      "  schema version:   5\n"
      "  target:           zor21\n"
      "  memory window:    0x4c000..0xe8000 (638976 bytes)\n"
      "\n"
      "Tiles (1)\n"
      "  tile  entry    command  diagnostic  segments  data bytes  memory bytes  address range\n"
      "     0  0x4c000  0x4c100  0x4c200            1           4             8  0x4c000..0x4c008\n"
      "\n"
      "Bindings (3)\n"
      "  kind    name    dtype  shape    slices  bytes\n"
      "  input   image   u8     [2, 16]       2     32\n"
      "  output  scores  f32    [3]           1     12\n"
      "  weight  bias    f32    []            0      0\n"
      "\n"
      "Host exchange\n"
      "  startup mark: 0x5a5a, command word at page 0 offset 0x0\n"
      "  attach order: [1, 0]\n"
      "  Host pages (2)\n"
      "    page  size\n"
      "       0    64\n"
      "       1  4096\n"
      "\n"
      "  Host calls (1)\n"
      "    name  command  phases  invocations  in slices  in bytes  in batches  out slices  out bytes  out batches\n"
      "    feed  0x7           2            3          2        32           2           1         12            1\n"
      "\n"
      "Entry points (1)\n"
      "  name  command  external syncs\n"
      "  main  0x1                   0\n"
      "\n"
      "Device configuration writes (1)\n"
      "  offset  value\n"
      "  0x10    0xff\n"
      "\n"
      "Profile plans (0)\n"
      "\n"
      "Debug symbols (1)\n"
      "  name   address\n"
      "  start  0x4c000\n"
      "\n"
      "Debug regions (1)\n"
      "  tile  address  size  name\n"
      "  any   0x4c000     8  code\n");
}

// Texts of a hostile package may hold line breaks and terminal escapes: they
// are shown escaped, and the tables keep their lines and columns.
TEST_F(ZorpkgTest, PackageTextsAreShownWithControlCharactersEscaped) {
  auto application = exchange_application();
  application.compiler_version = "0.1.0\r\x1b[2K";
  application.inputs[0].name = "im\nage";
  application.weights[0].dtype = "f\x1b[2J32";
  application.host_exchange.calls[0].name = "fe\ted";
  application.entry_points[0].name = "\x1b]0;title\x07";
  application.debug_symbols[0].name = "st\x7f";
  application.debug_regions[0].name = "co\nde";
  const auto package = write_package("hostile.pkg", application);

  const auto shown = run({"info", package});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const auto clean = run({"info", write_package("clean.pkg", exchange_application())});
  // Escaping adds no line breaks, so the hostile package shows as many lines as the clean one.
  EXPECT_EQ(std::ranges::count(shown.out, '\n'), std::ranges::count(clean.out, '\n'));
  // No control byte other than a line break reaches the output.
  EXPECT_TRUE(std::ranges::none_of(shown.out, [](unsigned char c) { return c != '\n' && (c < 0x20 || c == 0x7f); }))
      << shown.out;
  // Columns widen to fit the quoted, escaped text: the name column grows to hold "im\nage" with
  // its quotes, and the dtype column to hold the escaped dtype.
  for (const char* line : {
           "  compiler version: \"0.1.0\\r\\x1b[2K\"\n",
           "  kind    name       dtype         shape    slices  bytes\n"
           "  input   \"im\\nage\"  u8            [2, 16]       2     32\n",
           "  weight  bias       \"f\\x1b[2J32\"  []            0      0\n",
           "    \"fe\\ted\"  0x7  ",
           "  \"\\x1b]0;title\\x07\"  0x1  ",
           "  \"st\\x7f\"  0x4c000\n",
           "  any   0x4c000     8  \"co\\nde\"\n",
       }) {
    EXPECT_THAT(shown.out, HasSubstr(line));
  }

  // A weight with no slices still extracts; its summary line quotes the name and escapes the
  // dtype.
  const auto extracted = run({"extract", package, "bias", "-o", path("bias.bin")});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(extracted.out, "\"bias\": 0 bytes, \"f\\x1b[2J32\" []\n");
}

TEST_F(ZorpkgTest, InfoShowsTheSectionsAskedForOfEveryPackage) {
  const auto large = write_package("large.pkg", large_application());
  const auto sample = write_package("sample.pkg", zor::tests::sample());
  const auto tiles = run({"info", "--tiles", large});
  ASSERT_EQ(tiles.status, 0) << tiles.err;
  EXPECT_THAT(tiles.out, testing::StartsWith("Tiles (256)\n"));
  EXPECT_THAT(
      tiles.out,
      HasSubstr("\n   255  0x4c000  0x4c100  0xe7ffc            1           4           512  0x4c000..0x4c200\n"));
  EXPECT_THAT(tiles.out, testing::Not(HasSubstr("Bindings")));
  // A section shown only when asked for is shown alone like the others.
  const auto segments = run({"info", "--segments", large});
  ASSERT_EQ(segments.status, 0) << segments.err;
  EXPECT_THAT(segments.out, testing::StartsWith("Segments (256)\n"));
  EXPECT_THAT(segments.out, testing::Not(HasSubstr("Tiles")));

  // Sections come out in a fixed order, Bindings before Profile plans, whatever the order of the
  // flags. Each package gets a "File:" line, and an empty section still appears with a count of 0.
  const auto both = run({"info", "--profile", "--bindings", large, sample});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, "File: " + large +
                          "\n"
                          "Bindings (4)\n"
                          "  kind    name            dtype  shape      slices  bytes\n"
                          "  input   x               f32    [256, 16]     256  16384\n"
                          "  output  scores          f32    [4]             1     16\n"
                          "  output  profile.cycles  u32    [3]             2     20\n"
                          "  weight  w               bf16   [256, 32]     256  16384\n"
                          "\n"
                          "Profile plans (2)\n"
                          "  tile  steps\n"
                          "     0      2\n"
                          "     1      1\n"
                          "\n"
                          "File: " +
                          sample +
                          "\n"
                          "Bindings (0)\n"
                          "\n"
                          "Profile plans (0)\n");

  // A file that cannot be read is reported, and the others still shown.
  const auto missing = run({"info", "--header", path("missing.pkg"), sample});
  // The missing file makes the status 1, yet the package after it is still shown.
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("missing.pkg: i/o: "));
  EXPECT_THAT(missing.out, HasSubstr("File: " + sample + "\nHeader\n"));
}

TEST_F(ZorpkgTest, InfoJsonKeepsItsFieldNames) {
  const auto large = write_package("large.pkg", large_application());
  const auto shown = run({"info", "--json", large});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // An array for one package as for several.
  const auto documents = Json::parse(shown.out);
  ASSERT_TRUE(documents.is_array() && documents.size() == 1) << shown.out;
  const auto& document = documents[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) {
    keys.push_back(key);
  }
  // The keys come in a fixed order, and "file" comes first.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"file", "header", "tiles", "bindings", "host_exchange", "entry_points",
                                      "device_config_writes", "profile_plans", "debug_symbols", "debug_regions"}));
  EXPECT_EQ(document["file"], large);
  // JSON numbers are decimal: 311296 is 0x4c000 and 638976 is 0x9c000.
  EXPECT_EQ(document["header"], Json::parse(R"({"compiler_version": "0.1.0", "schema_version": 5, "target": "zor21",
                                                "tile_memory_base": 311296, "tile_memory_size": 638976})"));
  ASSERT_EQ(document["tiles"].size(), 256U);
  // 311552, 950268 and 311808 are 0x4c100, 0xe7ffc and 0x4c200.
  EXPECT_EQ(document["tiles"][255], Json::parse(R"({"physical_tile": 255, "entry_point": 311296,
      "command_address": 311552, "diagnostic_address": 950268, "segments": 1, "data_bytes": 4, "memory_bytes": 512,
      "address_range": {"start": 311296, "end": 311808}})"));
  EXPECT_EQ(document["bindings"][2], Json::parse(R"({"kind": "output", "name": "profile.cycles", "dtype": "u32",
                                                     "shape": [3], "slices": 2, "bytes": 20})"));
  // 23130 is the startup mark 0x5a5a shown in the text form.
  EXPECT_EQ(document["host_exchange"], Json::parse(R"({"startup_mark": 23130, "command_page": 0,
      "command_offset": 0, "pages": [{"index": 0, "size": 64}, {"index": 1, "size": 4096}], "attach_order": [1, 0],
      "calls": [{"name": "feed", "command": 7, "phases": 2, "invocations": 3, "input_slices": 2, "output_slices": 1,
                 "input_bytes": 32, "output_bytes": 12, "input_batches": 2, "output_batches": 1}]})"));
  EXPECT_EQ(document["entry_points"], Json::parse(R"([{"name": "main", "command": 1, "external_syncs": 0}])"));
  EXPECT_EQ(document["device_config_writes"], Json::parse(R"([{"offset": 16, "value": 255}])"));
  EXPECT_EQ(document["profile_plans"],
            Json::parse(R"([{"physical_tile": 0, "steps": 2}, {"physical_tile": 1, "steps": 1}])"));
  EXPECT_EQ(document["debug_symbols"], Json::parse(R"([{"name": "start", "address": 311296}])"));
  // 4294967295, the largest 32-bit value, is the tile the text form shows as "any".
  EXPECT_EQ(document["debug_regions"],
            Json::parse(R"([{"physical_tile": 4294967295, "address": 311296, "size": 8, "name": "code"}])"));

  // Several packages make an array; sections asked for limit every object.
  const auto sample = write_package("sample.pkg", zor::tests::sample());
  const auto several = run({"info", "--json", "--entry-points", large, sample});
  ASSERT_EQ(several.status, 0) << several.err;
  // Asking for one section leaves only "file" and that section in each object; a package with no
  // entry points gets an empty array, not a missing key.
  EXPECT_EQ(Json::parse(several.out),
            Json::parse(R"([{"file": ")" + large + R"(", "entry_points": [{"name": "main", "command": 1,
                "external_syncs": 0}]}, {"file": ")" +
                        sample + R"(", "entry_points": []}])"));
}

TEST_F(ZorpkgTest, DumpHexThenPackReproducesThePackage) {
  const auto package = write_package("large.pkg", large_application());
  const auto dumped = run({"dump", "--hex", package});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  // --hex writes addresses as quoted hex strings, and pack must accept them.
  EXPECT_THAT(dumped.out, HasSubstr("\"address\": \"0x4c000\""));
  EXPECT_THAT(dumped.out, HasSubstr("\"tile_address\": \"0x50000\""));
  EXPECT_THAT(dumped.out, HasSubstr("\"physical_tile\": 255,"));
  const auto packed = run({"pack", "-", "-o", "-"}, dumped.out);
  ASSERT_EQ(packed.status, 0) << packed.err;
  // "-o -" writes the package to standard output, which must match the original file byte for
  // byte.
  EXPECT_EQ(packed.out, read_file(package));

  const auto typo = run({"pack", "-", "-o", path("out.pkg")}, R"({"tiles": [{"entry_piont": "0x4c000"}]})");
  EXPECT_EQ(typo.status, 1);
  // Column 13 is the opening quote of the misspelt key. The JSON pointer names the field's place,
  // and the closest known field name is suggested.
  EXPECT_EQ(typo.err, "<stdin>:1:13: error: /tiles/0/entry_piont: unknown field (did you mean \"entry_point\"?)\n");
}

}  // namespace
}  // namespace zorpkg::cli_test
