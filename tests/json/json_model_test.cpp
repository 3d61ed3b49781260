/*
 * Checks the JSON form of the package model: how it writes an application, tile or profile report
 * as text, and how it reads that text back into the model or refuses it. `rich_application` builds
 * one application that fills every record and list, and most tests encode or decode it. Writing is
 * checked two ways: against an exact round trip, and against `dump_json` of the value tree
 * `to_json_value` builds. Reading is checked against exact error messages, against the faults
 * `application_json_faults` collects with their line and column, and against
 * `application_from_json_by_reference` on inputs at the edges of JSON syntax. Whenever faults are
 * collected, the first one listed must equal the error `application_from_json` returns for the
 * same text.
 */
#include "json/json_decode.hpp"
#include "json/json_encode.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/json.hpp>
#include <zor/package/string_sink.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace zor {
namespace {

// These edge values sit at the top of the unsigned ranges, so a field narrowed to fewer bits, or
// passed through a double, would come back changed.
constexpr auto U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr auto U32_MAX = std::numeric_limits<std::uint32_t>::max();

// Every record and list of the model, with values that would expose a field
// swapped, narrowed or dropped.
zor::Application rich_application() {
  // Fields not set below keep their defaults, which lets the round trip also cover default values
  // next to the filled ones.
  zor::Application application;
  // The embedded quotes make the writer escape the string and the reader unescape it.
  application.compiler_version = "compiler 2.4 \"beta\"";
  // The second segment has empty data and flags at the 32-bit maximum, so both an empty hex string
  // and a full-width flag word are covered.
  application.tiles.push_back(zor::TileImage{
      .physical_tile = 7,
      .entry_point = 0x4c010,
      .command_address = 0x4c100,
      .diagnostic_address = 0x4c200,
      .segments = {zor::Segment{.address = 0x4c000, .memory_size = 16, .data = {0x00, 0xab, 0xff, 0x10}, .flags = 3},
                   zor::Segment{.address = 0x50000, .memory_size = 0, .data = {}, .flags = U32_MAX}},
  });
  // `file_offset` is one below the 64-bit maximum, so a value rounded through a double or clamped
  // to the maximum would not compare equal.
  application.inputs.push_back(zor::Binding{
      .name = "image",
      .dtype = "f16",
      .shape = {1, 224, 224},
      .slices = {zor::RegionSlice{.tile = 7, .tile_address = 0x4c400, .file_offset = U64_MAX - 1, .size = 1}},
  });
  // An output with an empty shape and no slices checks that empty lists are written and read back
  // as empty, not dropped.
  application.outputs.push_back(
      zor::Binding{.name = "profile.cycles", .dtype = "u32", .shape = {}, .slices = {}});
  // An empty `dtype` must survive as an empty string, and the shape holds a 32-bit maximum inside
  // a list.
  application.weights.push_back(zor::Binding{.name = "w", .dtype = "", .shape = {U32_MAX}, .slices = {}});
  // `invocations` is 0 here, while an omitted field defaults to 1 (see
  // `OmittedFieldsTakeTheirDefaults`), so the round trip fails if the writer skips zeros or the
  // reader replaces them.
  application.host_exchange = zor::HostExchange{
      .startup_mark = 0xfeed,
      .command_page = 2,
      .command_offset = U64_MAX,
      .pages = {zor::HostPage{.index = 2, .size = 4096}},
      .attach_order = {2, 0},
      .calls = {zor::HostCall{
          .name = "load",
          .command = 9,
          .phases = 2,
          .inputs = {zor::HostSlice{.page = 2, .page_offset = 8, .file_offset = 16, .size = U64_MAX}},
          .outputs = {},
          .invocations = 0,
          .input_batch_ends = {1},
          .output_batch_ends = {},
      }},
  };
  application.entry_points.push_back(zor::EntryPoint{.name = "main", .command = 1, .external_syncs = 4});
  // `value` at the 32-bit maximum covers the other word of a device write; the hex form writes
  // both `offset` and `value` as strings.
  application.device_config_writes.push_back(zor::DeviceConfigWrite{.offset = 0x40, .value = U32_MAX});
  // One profile step fills every nested list and both enumerations, so a renamed enumerator or a
  // dropped list shows up as an inequality.
  application.profile_tiles.push_back(zor::TileProfilePlan{
      .physical_tile = 7,
      .steps = {zor::ProfileStep{
          .local_index = 0,
          .phase = 1,
          .epoch = 2,
          .operation = "matmul",
          .kind = zor::ProfileStepKind::Synchronization,
          .kernel = "mm",
          .metadata = {zor::ProfileMetadata{.name = "k", .value = "v"}},
          .exchange_activities = {zor::ProfileExchangeActivity{
              .kind = zor::ExchangeActivityKind::PartnerBusy, .start_cycle = 3, .end_cycle = 9}},
          .exchange_event_cycles = 6,
      }},
  });
  application.debug_symbols.push_back(zor::DebugSymbol{.name = "start", .address = 0x4c000});
  // `NO_PHYSICAL_TILE` must survive the round trip like any other tile number.
  application.debug_regions.push_back(
      zor::DebugRegion{.physical_tile = zor::NO_PHYSICAL_TILE, .address = 0x4c000, .size = 16, .name = "stack"});
  return application;
}

// Encoding and decoding must give back a value equal under `operator==` to the one written; on
// failure the decode error is printed.
TEST(JsonModel, ApplicationRoundTripsThroughJson) {
  const auto application = rich_application();
  const auto text = application_to_json(application);
  const auto decoded = application_from_json(text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(*decoded, application);
}

// The streamed writer and the value-tree dump must produce the same bytes, even for text the model
// does not normally hold.
TEST(JsonModel, StreamedTextIsTheLayoutOfTheDocumentDump) {
  auto odd = rich_application();
  // An invalid UTF-8 byte, quotes and a tab make both writers take their escaping and invalid-byte
  // paths.
  odd.compiler_version = "bad \xff utf-8, \"quotes\", tab\t";
  odd.profile_tiles.push_back(zor::TileProfilePlan{.physical_tile = 1, .steps = {zor::ProfileStep{}}});
  // Stores 9 in the enum, a value outside the named enumerators, so both writers must handle it
  // the same way.
  odd.profile_tiles.back().steps[0].kind = static_cast<zor::ProfileStepKind>(9);
  // Covers the rich application, an all-default one, and the odd one.
  for (const auto& application : {rich_application(), zor::Application{}, odd}) {
    EXPECT_EQ(application_to_json(application), dump_json(to_json_value(application)));
  }
}

// Byte fields are written in bulk; held against one byte at a time at every
// size up to past the string's small buffer, and around the sizes at which
// the streamed text fills a piece of the writer.
TEST(JsonModel, ByteFieldsAreHexAtEverySize) {
  // Sizes 0 through 48 step across the string's small-buffer limit one byte at a time.
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 48; ++size) {
    sizes.push_back(size);
  }
  // Around each piece size the loop adds five sizes; for 1 << 15 these are 32766 through 32770.
  for (const std::size_t piece : {std::size_t{1} << 15U, std::size_t{1} << 16U, std::size_t{3} << 15U}) {
    for (std::size_t size = piece - 2; size <= piece + 2; ++size) {
      sizes.push_back(size);
    }
  }
  for (const std::size_t size : sizes) {
    zor::Segment segment;
    std::string expected;
    for (std::size_t index = 0; index < size; ++index) {
      // The byte is `index * 37 + 11` modulo 256, which spreads values over the whole range; for
      // index 7 that is 270, stored as 14, written "0e".
      segment.data.push_back(static_cast<std::uint8_t>(index * 37 + 11));
      expected += fmt::format("{:02x}", segment.data.back());
    }
    // The value tree must hold the bytes as lowercase hex built one byte at a time; the size is
    // printed on failure.
    EXPECT_EQ(to_json_value(segment)["data"], expected) << size;
    StringSink streamed;
    // `write_json` writes into the sink piece by piece, so its text must match the dump at every
    // size boundary listed above.
    ASSERT_TRUE(write_json(segment, streamed).has_value());
    EXPECT_EQ(streamed.text(), dump_json(to_json_value(segment))) << size;
  }
}

TEST(JsonModel, JsonUsesModelNamesExactIntegersHexAndEnumeratorNames) {
  // `ordered_json` keeps keys in document order, so the first and last keys show the order the
  // writer uses.
  const auto document = nlohmann::ordered_json::parse(application_to_json(rich_application()));
  EXPECT_EQ(document.begin().key(), "compiler_version");
  EXPECT_EQ(std::prev(document.end()).key(), "debug_regions");
  const auto& segment = document["tiles"][0]["segments"][0];
  EXPECT_EQ(segment["data"], "00abff10");
  EXPECT_EQ(segment["address"], 0x4c000);
  // `command_offset` must come back as the exact 64-bit maximum, stored as an unsigned integer
  // rather than as a double.
  EXPECT_EQ(document["host_exchange"]["command_offset"].get<std::uint64_t>(), U64_MAX);
  EXPECT_TRUE(document["host_exchange"]["command_offset"].is_number_unsigned());
  const auto& step = document["profile_tiles"][0]["steps"][0];
  EXPECT_EQ(step["kind"], "Synchronization");
  EXPECT_EQ(step["exchange_activities"][0]["kind"], "PartnerBusy");
}

// In `HexAddresses` form, addresses and command words are written as "0x…" strings while sizes and
// tile numbers stay numbers; the reader accepts both forms, so the application reads back
// unchanged.
TEST(JsonModel, HexFormWritesAddressesAndCommandWordsAsHexAndReadsBackTheSameApplication) {
  const auto application = rich_application();
  StringSink sink;
  ASSERT_TRUE(write_application_json(application, sink, JsonNumbers::HexAddresses));
  const auto text = sink.take_text();
  const auto document = nlohmann::ordered_json::parse(text);
  const auto& tile = document["tiles"][0];
  // `{:#x}` writes the value with a "0x" prefix, so entry point 0x4c010 must be the string
  // "0x4c010".
  EXPECT_EQ(tile["entry_point"], fmt::format("{:#x}", application.tiles[0].entry_point));
  EXPECT_EQ(tile["segments"][0]["address"], "0x4c000");
  // The fields info shows in hex, and no others.
  EXPECT_TRUE(tile["segments"][0]["memory_size"].is_number_unsigned());
  EXPECT_TRUE(tile["physical_tile"].is_number_unsigned());
  // The 64-bit maximum must come out as sixteen hex digits, not be cut to 32 bits.
  EXPECT_EQ(document["host_exchange"]["command_offset"], "0xffffffffffffffff");
  EXPECT_TRUE(document["host_exchange"]["startup_mark"].is_string());
  EXPECT_TRUE(document["host_exchange"]["pages"][0]["size"].is_number_unsigned());
  EXPECT_TRUE(document["device_config_writes"][0]["offset"].is_string());
  EXPECT_TRUE(document["device_config_writes"][0]["value"].is_string());

  const auto read = application_from_json(text);
  // On failure the message of the refused read is printed.
  ASSERT_TRUE(read.has_value()) << *read.error().invalid_message();
  EXPECT_EQ(*read, application);
}

// The `Summary` form replaces each byte field with an object holding the size and a 64-bit FNV-1a
// hash; reading such an object as data must fail.
TEST(JsonModel, SummaryFormWritesByteFieldsAsSizeAndHashWhichReadingRefuses) {
  zor::Application application;
  application.tiles.push_back(zor::TileImage{
      .physical_tile = 0,
      .segments = {zor::Segment{.address = 0x4c000, .memory_size = 8, .data = {1, 2, 3, 4}},
                   zor::Segment{.address = 0x4d000, .memory_size = 8, .data = {}}},
  });
  StringSink sink;
  // Summary output is combined here with hex numbers; `memory_size` below must still be a plain
  // number.
  ASSERT_TRUE(write_application_json(application, sink, JsonNumbers::HexAddresses, JsonBytes::Summary));
  const auto text = sink.take_text();
  const auto segments = nlohmann::ordered_json::parse(text)["tiles"][0]["segments"];
  // FNV-1a of 01 02 03 04, and of nothing (the offset basis).
  EXPECT_EQ(segments[0]["data"], nlohmann::ordered_json::parse(R"({"size": 4, "fnv1a64": "0xbe7a5e775165785d"})"));
  EXPECT_EQ(segments[1]["data"], nlohmann::ordered_json::parse(R"({"size": 0, "fnv1a64": "0xcbf29ce484222325"})"));
  EXPECT_EQ(segments[0]["memory_size"], 8);

  StringSink tile;
  // `write_tile_json` must write a tile's segments exactly as the application writer does.
  ASSERT_TRUE(write_tile_json(application.tiles[0], tile, JsonNumbers::HexAddresses, JsonBytes::Summary));
  EXPECT_EQ(nlohmann::ordered_json::parse(tile.take_text())["segments"], segments);
  // The summary object has no hex bytes to read back, so the reader must refuse the whole text.
  EXPECT_FALSE(application_from_json(text).has_value());
}

TEST(JsonModel, OmittedFieldsTakeTheirDefaults) {
  // An empty object must decode to a default-constructed application.
  const auto empty = application_from_json("{}");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(*empty, zor::Application{});
  // The default version string is pinned here, so changing it in the model breaks this
  // expectation.
  EXPECT_EQ(empty->compiler_version, "0.1.0");

  // A call with only a name must take the defaults: one invocation and command 0.
  const auto call = application_from_json(R"({"host_exchange": {"calls": [{"name": "c"}]}})");
  ASSERT_TRUE(call.has_value()) << call.error();
  ASSERT_EQ(call->host_exchange.calls.size(), 1U);
  EXPECT_EQ(call->host_exchange.calls[0].invocations, 1U);
  EXPECT_EQ(call->host_exchange.calls[0].command, 0U);
  EXPECT_EQ(call->host_exchange.calls[0].name, "c");

  // An explicit 0 is kept, not replaced by the default.
  const auto zero = application_from_json(R"({"host_exchange": {"calls": [{"invocations": 0}]}})");
  ASSERT_TRUE(zero.has_value()) << zero.error();
  EXPECT_EQ(zero->host_exchange.calls[0].invocations, 0U);
}

// `PrintTo` prints just the input text, so gtest names each failing case by its JSON.
struct RejectedJson {
  const char* text;
  const char* message;

  friend void PrintTo(const RejectedJson& rejected, std::ostream* out) { *out << rejected.text; }
};

class JsonModelRejects : public testing::TestWithParam<RejectedJson> {};

// Each case must be refused as `Invalid` with the exact message, and fault collection limited to
// one entry must list exactly one fault equal to that error.
TEST_P(JsonModelRejects, WithAMessageNamingThePath) {
  const auto result = application_from_json(GetParam().text);
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().kind(), zor::PackageError::Kind::Invalid);
  EXPECT_EQ(*result.error().invalid_message(), GetParam().message);
  // Going on past faults starts with the same one.
  const auto faults = application_json_faults(GetParam().text, 1);
  ASSERT_TRUE(faults.has_value());
  ASSERT_EQ(faults->listed.size(), 1U);
  EXPECT_EQ(faults->listed[0].error, result.error());
}

// Paths are JSON pointers into the text, with "/" escaped as "~1" and "~" as "~0". Numbers beyond
// 64 bits are shown as the double the parser made of them. Hex strings that are empty after "0x"
// or hold a non-digit count as plain strings, while hex that parses but does not fit is reported
// as out of range. Unknown fields close to a known name get a suggestion. The last case shows that
// the earlier fault wins over the later duplicate.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonModelRejects,
    testing::Values(
        RejectedJson{R"({"tiles": [{}, {"segments": [{}, {"address": 4294967296}]}]})",
                     "/tiles/1/segments/1/address: 4294967296 is out of range for unsigned 32-bit"},
        RejectedJson{R"({"debug_symbols": [{"address": -1}]})",
                     "/debug_symbols/0/address: -1 is out of range for unsigned 32-bit"},
        RejectedJson{R"({"host_exchange": {"command_offset": 18446744073709551616}})",
                     "/host_exchange/command_offset: expected an unsigned 64-bit integer (or hex string such as "
                     "\"0x4c000\"), found number 1.8446744073709552e+19"},
        RejectedJson{R"({"tiles": [{"entry_point": 1.5}]})",
                     "/tiles/0/entry_point: expected an unsigned 32-bit integer (or hex string such as \"0x4c000\"), "
                     "found number 1.5"},
        RejectedJson{R"({"tiles": [{"physical_tile": "0"}]})",
                     "/tiles/0/physical_tile: expected an unsigned 32-bit integer (or hex string such as "
                     "\"0x4c000\"), found string"},
        RejectedJson{R"({"tiles": [{"physical_tile": "0x"}]})",
                     "/tiles/0/physical_tile: expected an unsigned 32-bit integer (or hex string such as "
                     "\"0x4c000\"), found string"},
        RejectedJson{R"({"tiles": [{"entry_point": "0x4c00g"}]})",
                     "/tiles/0/entry_point: expected an unsigned 32-bit integer (or hex string such as "
                     "\"0x4c000\"), found string"},
        RejectedJson{R"({"tiles": [{"entry_point": "0x100000000"}]})",
                     "/tiles/0/entry_point: 0x100000000 is out of range for unsigned 32-bit"},
        RejectedJson{R"({"host_exchange": {"command_offset": "0x10000000000000000"}})",
                     "/host_exchange/command_offset: 0x10000000000000000 is out of range for unsigned 64-bit"},
        RejectedJson{R"({"compiler_version": null})", "/compiler_version: expected a string, found null"},
        RejectedJson{R"({"tiles": {}})", "/tiles: expected an array, found object"},
        RejectedJson{R"([])", "/: expected an object, found array"},
        RejectedJson{R"({"tiles": [{"segmentz": []}]})",
                     "/tiles/0/segmentz: unknown field (did you mean \"segments\"?)"},
        RejectedJson{R"({"tiles": [{"segments": [{"adress": 0}]}]})",
                     "/tiles/0/segments/0/adress: unknown field (did you mean \"address\"?)"},
        RejectedJson{R"({"host_exchange": {"a/b~": 1}})", "/host_exchange/a~1b~0: unknown field"},
        RejectedJson{R"({"tiles": [{"segments": [{"data": "abc"}]}]})",
                     "/tiles/0/segments/0/data: odd number of hex digits"},
        RejectedJson{R"({"tiles": [{"segments": [{"data": "0g"}]}]})",
                     "/tiles/0/segments/0/data: invalid hex digit at offset 1"},
        RejectedJson{R"({"profile_tiles": [{"steps": [{"kind": "Busy"}]}]})",
                     "/profile_tiles/0/steps/0/kind: unknown ProfileStepKind \"Busy\", expected one of Exchange, "
                     "Compute, Synchronization, Idle"},
        RejectedJson{R"({"profile_tiles": [{"steps": [{"exchange_activities": [{"kind": 2}]}]}]})",
                     "/profile_tiles/0/steps/0/exchange_activities/0/kind: expected ExchangeActivityKind name (one "
                     "of Send, Receive, PartnerBusy), found number 2"},
        RejectedJson{R"({"tiles": [{}, {"physical_tile": 1, "physical_tile": 2}]})",
                     "/tiles/1/physical_tile: duplicate field"},
        // The first fault in the text is reported, before any that follow.
        RejectedJson{R"({"tiles": [1, {"physical_tile": 1, "physical_tile": 2}]})",
                     "/tiles/0: expected an object, found number 1"}));

// Text that is not JSON is refused with its position. Only the prefix is compared, since the
// parser's wording after it varies. The cases cover empty input at column 1, a second document on
// the next line, and an invalid UTF-8 byte inside a string.
TEST(JsonModel, MalformedTextIsRejectedWithItsPosition) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"tiles": [})", "invalid JSON: parse error at line 1, column 12: "},
      {"{}\n {}", "invalid JSON: parse error at line 2, column 2: "},
      {"", "invalid JSON: parse error at line 1, column 1: "},
      {"{\"compiler_version\": \"\xff\"}", "invalid JSON: parse error at line 1, column 23: "},
  };
  for (const auto& [text, prefix] : cases) {
    const auto result = application_from_json(text);
    ASSERT_FALSE(result.has_value()) << text;
    ASSERT_EQ(result.error().kind(), zor::PackageError::Kind::Invalid);
    EXPECT_TRUE(result.error().invalid_message()->starts_with(prefix)) << *result.error().invalid_message();
  }
}

// Every fault of content is listed where it starts, a refused value is
// skipped with all it holds, and the list ends where the text stops being
// JSON (placed, as the parser says, at the end of the token it did not
// expect).
TEST(JsonModel, FaultsAreCollectedUpToTheFirstSyntaxError) {
  // The missing comma after `[1, true]` turns the text into a syntax error where `"outputs"`
  // begins. Every fault before that point is content, not syntax.
  const std::string_view text =
      "{\n"
      "  \"tiles\": [\n"
      "    {\"physical_tile\": 1, \"physical_tile\": 2},\n"
      "    {\"segmentz\": [{\"address\": -1}], \"entry_point\": {\"x\": [1]}},\n"
      "    {\"segments\": [{\"data\": \"0g\", \"address\": 4294967296}]}\n"
      "  ],\n"
      "  \"compiler_version\": \"a\\\"b\", \"profile_tiles\": [{\"steps\": [{\"kind\": \"Busy\"}]}],\n"
      "  \"inputs\": [1, true]\n"
      "  \"outputs\": [2]\n"
      "}\n";
  // Positions count lines and columns from 1, and a content fault points at where its key or value
  // starts. In `{"physical_tile": 1, "physical_tile": 2}`, indented by four spaces, the second key
  // starts at column 26. The `-1` inside the refused `segmentz` value is never reported, because
  // that whole value is skipped. The syntax error is placed at column 11, the last character of
  // the unexpected `"outputs"`.
  const std::vector<std::tuple<std::size_t, std::size_t, std::string>> expected = {
      {3, 26, "/tiles/0/physical_tile: duplicate field"},
      {4, 6, "/tiles/1/segmentz: unknown field (did you mean \"segments\"?)"},
      {4, 52, "/tiles/1/entry_point: expected an unsigned 32-bit integer (or hex string such as \"0x4c000\"), "
              "found object"},
      {5, 28, "/tiles/2/segments/0/data: invalid hex digit at offset 1"},
      {5, 45, "/tiles/2/segments/0/address: 4294967296 is out of range for unsigned 32-bit"},
      {7, 69, "/profile_tiles/0/steps/0/kind: unknown ProfileStepKind \"Busy\", expected one of Exchange, Compute, "
              "Synchronization, Idle"},
      {8, 14, "/inputs/0: expected an object, found number 1"},
      {8, 17, "/inputs/1: expected an object, found boolean"},
      {9, 11, "invalid JSON: parse error at line 9, column 11: syntax error while parsing object - unexpected string "
             "literal; expected '}'"},
  };
  // A limit of 100 is above the nine faults present, so every fault is listed.
  const auto all = application_json_faults(text, 100);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->total, expected.size());
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> found;
  for (const auto& fault : all->listed) {
    found.emplace_back(fault.line, fault.column, *fault.error.invalid_message());
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(all->listed[0].error, application_from_json(text).error());

  // With a limit of two, `total` still counts all nine faults while `listed` stops at two, and
  // those two match the full run.
  const auto first = application_json_faults(text, 2);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->total, expected.size());
  ASSERT_EQ(first->listed.size(), 2U);
  EXPECT_EQ(first->listed[1].error, all->listed[1].error);
  EXPECT_EQ(first->listed[1].line, 4U);
}

// A number beyond every type is refused by the parser, not by a field: it is
// still placed at its token and its path, first or after other faults, in
// a record or a list; and a key of megabytes is named by its start.
TEST(JsonModel, FaultsOfTheParserInAValueAndLongKeysArePlacedAndShort) {
  // Each case pairs a text with every (line, column, message) expected from it.
  struct Case {
    std::string text;
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> expected;
  };
  // 1e400 exceeds the double range, so the parser refuses it rather than any field; the message
  // still gains the field's path.
  const std::string overflow = "invalid JSON: number overflow parsing '1e400'";
  // A 100000-byte key is named in the message by its first 64 bytes, an ellipsis and its length.
  const std::string long_key(100000, 'k');
  // Columns point at the start of the overflowing number; for example, the `-` of `-1e400` sits at
  // column 18 on the second line, after a boolean fault on the first line.
  const std::vector<Case> cases{
      {R"({"tiles": [{"entry_point": 1e400}]})", {{1, 28, "/tiles/0/entry_point: " + overflow}}},
      {"{\"tiles\": [{\"physical_tile\": true,\n  \"entry_point\": -1e400}]}",
       {{1, 30,
         "/tiles/0/physical_tile: expected an unsigned 32-bit integer (or hex string such as \"0x4c000\"), found "
         "boolean"},
        {2, 18, "/tiles/0/entry_point: invalid JSON: number overflow parsing '-1e400'"}}},
      {R"({"inputs": [{"shape": [1, 2, 1e400]}]})", {{1, 30, "/inputs/0/shape/2: " + overflow}}},
      {R"({"tiles": [{")" + long_key + R"(": 1}]})",
       {{1, 13, "/tiles/0/" + std::string(64, 'k') + "\u2026 (100000 bytes): unknown field"}}},
  };
  for (const auto& [text, expected] : cases) {
    const auto all = application_json_faults(text, 10);
    ASSERT_TRUE(all.has_value());
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> found;
    for (const auto& fault : all->listed) {
      found.emplace_back(fault.line, fault.column, *fault.error.invalid_message());
    }
    EXPECT_EQ(found, expected) << text.substr(0, 80);
    EXPECT_EQ(all->listed[0].error, application_from_json(text).error());
  }
}

// The deep nesting is refused at its first element, which must be an object, so the reader reports
// a type error instead of parsing 100000 levels.
TEST(JsonModel, RefusesNestingTheModelDoesNotHaveAtItsStart) {
  const std::string deep = R"({"tiles": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const auto result = application_from_json(deep);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(*result.error().invalid_message(), "/tiles/0: expected an object, found array");
}

// Every text must get the same outcome from `application_from_json` as from the reference reader:
// the same value on success, the same error on failure. Fault collection must list nothing on
// success and begin with that error on failure.
TEST(JsonModel, TakesAndRefusesWhatTheEventParserTakesAndRefuses) {
  using namespace std::string_literals;
  // Texts with an embedded NUL use the `s` literal. A plain string literal would end at the NUL
  // byte, so the byte would never reach the reader.
  const std::string cases[] = {
      // Structure.
      "[1,]", R"({"tiles": [{},]})", R"({"compiler_version": "a",})", "{,}", R"({"compiler_version"})",
      R"({"compiler_version":})", "{1:2}", R"({"tiles": [{} {}]})", R"({"compiler_version": "x" "y"})", "]", "{]",
      R"({"tiles": [{}])", "{} {}", "{}x", "{}\n\n  ", " \t\r\n{}", "\f{}", "\xef\xbb\xbf{}", "", "   ",
      std::string(100000, '['), R"({"compiler_version": )" + std::string(100000, '[') + "1",
      // Scalars where the document or a field has none.
      "null", "true", "12", "12x", R"("text")", "-",
      // Atoms and numbers.
      R"({"compiler_version": tru})", R"({"compiler_version": truex})", R"({"compiler_version": nul})",
      R"({"tiles": [{"physical_tile": 01}]})", R"({"tiles": [{"physical_tile": -0}]})",
      R"({"tiles": [{"physical_tile": 1e3}]})", R"({"tiles": [{"physical_tile": 1E+2}]})",
      R"({"tiles": [{"physical_tile": 1.}]})", R"({"tiles": [{"physical_tile": 1.0}]})",
      R"({"tiles": [{"physical_tile": -5}]})", R"({"tiles": [{"physical_tile": +5}]})",
      R"({"host_exchange": {"command_offset": 18446744073709551615}})",
      R"({"host_exchange": {"command_offset": 18446744073709551616}})",
      R"({"host_exchange": {"command_offset": -9223372036854775809}})",
      // Strings: escapes, control characters and UTF-8.
      R"({"compiler_version": "a\u0030\n\"b\""})", R"({"compiler_version": "\udc00"})",
      R"({"compiler_version": "\ud83d\ude00"})", R"({"compiler_version": "\x"})",
      R"({"comp\u0069ler_version": "k"})", R"({"compiler\u0000": "k"})", "{\"compiler_version\": \"a\x01\"}",
      "{\"compiler_version\": \"\xc3\xa9\"}", "{\"compiler_version\": \"\xc3\"}", "{\"x\xff\": 1}",
      "{\"compiler_version\": \"a\"\x01}", "{\"compiler_version\": \"unclosed}", "{\"compiler_version\": \"a\0b\"}"s,
      "{\"compiler\0\": 1}"s, "{\"tiles\": [{\"physical_tile\": 3\0 1}]}"s,
      // Hex strings.
      R"({"tiles": [{"segments": [{"data": "00ABcdff"}]}]})", R"({"tiles": [{"segments": [{"data": "0\u0030ab"}]}]})",
      "{\"tiles\": [{\"segments\": [{\"data\": \"0\x01\"}]}]}", R"({"tiles": [{"segments": [{"data": "0\""}]}]})",
  };
  for (const auto& text : cases) {
    const auto expected = application_from_json_by_reference(text);
    const auto decoded = application_from_json(text);
    const auto faults = application_json_faults(text, 1);
    ASSERT_TRUE(faults.has_value());
    ASSERT_EQ(decoded.has_value(), expected.has_value()) << testing::PrintToString(text);
    if (expected) {
      EXPECT_EQ(*decoded, *expected) << testing::PrintToString(text);
      EXPECT_EQ(faults->total, 0U) << testing::PrintToString(text);
    } else {
      EXPECT_EQ(decoded.error(), expected.error()) << testing::PrintToString(text);
      ASSERT_FALSE(faults->listed.empty()) << testing::PrintToString(text);
      EXPECT_EQ(faults->listed[0].error, expected.error()) << testing::PrintToString(text);
    }
  }
}

// Decoding must accept upper- and lower-case digits alike, and report the character offset of the
// first bad digit.
TEST(JsonModel, HexDataIsDecodedInBothCasesAndItsFirstBadDigitNamed) {
  // Long enough for whole blocks of the wide loop and a tail.
  std::string hex;
  std::vector<std::uint8_t> bytes;
  // 300 bytes make 600 hex digits, with every third byte written in upper case.
  for (unsigned index = 0; index < 300; ++index) {
    bytes.push_back(static_cast<std::uint8_t>(index * 7));
    hex += index % 3 == 0 ? fmt::format("{:02X}", bytes.back()) : fmt::format("{:02x}", bytes.back());
  }
  std::vector<std::uint8_t> decoded;
  // Wraps text as a string scalar for `decode`; the empty `JsonPath` makes the message path "/".
  const auto scalar = [](const std::string& text) { return json_decode_detail::JsonScalar::string(text); };
  ASSERT_TRUE(json_decode_detail::decode(scalar(hex), decoded, JsonPath()).has_value());
  EXPECT_EQ(decoded, bytes);
  // Each of the 256 byte values that is not one of the 22 hex digits is placed at each offset in
  // turn.
  for (int character = 0; character < 256; ++character) {
    if (std::string_view("0123456789abcdefABCDEF").find(static_cast<char>(character)) != std::string_view::npos) {
      continue;
    }
    for (const std::size_t offset : {std::size_t{3}, std::size_t{37}, std::size_t{598}}) {  // blocks, tail
      auto bad = hex;
      // The offset counts hex characters, not bytes, so offset 3 is the second digit of the second
      // byte.
      bad[offset] = static_cast<char>(character);
      const auto refused = json_decode_detail::decode(scalar(bad), decoded, JsonPath());
      ASSERT_FALSE(refused.has_value()) << character << " at " << offset;
      EXPECT_EQ(*refused.error().invalid_message(), fmt::format("/: invalid hex digit at offset {}", offset));
    }
  }

  // 4000 'f' characters fill offsets 0 to 3999, one more 'f' fills 4000, and the 'z' lands at
  // offset 4001.
  const auto late = application_from_json(R"({"tiles": [{"segments": [{"data": ")" + std::string(4000, 'f') +
                                          R"(fz"}]}]})");
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(*late.error().invalid_message(), "/tiles/0/segments/0/data: invalid hex digit at offset 4001");
}

TEST(JsonModel, AStreamIsReadNoFurtherThanAByteNoJsonHolds) {
  // The NUL is the twelfth character, after the eleven of `{"tiles": [`, and a megabyte of spaces
  // follows it.
  std::istringstream stream(R"({"tiles": [)" + std::string(1, '\0') + std::string(std::size_t{1} << 20U, ' '));
  const auto result = application_from_json(stream);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().invalid_message()->starts_with("invalid JSON: parse error at line 1, column 12: "))
      << *result.error().invalid_message();
  // Bytes still waiting in the stream buffer show that the reader stopped near the bad byte and
  // did not drain the megabyte of spaces.
  EXPECT_GT(stream.rdbuf()->in_avail(), 0);

  // A whole document read from a stream must decode as it does from a string.
  std::istringstream whole(application_to_json(rich_application()));
  const auto read = application_from_json(whole);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, rich_application());
}

// Profile reports take the form of applications; each text is read from a
// plain text and from padded bytes alike.
TEST(JsonForm, ProfileReportsReadAsApplicationsDo) {
  // Quotes in `operation` make both the profile writer and reader handle escapes.
  const ProfileStep step{.local_index = 1,
                         .phase = 2,
                         .epoch = 3,
                         .operation = "matmul \"a\"",
                         .kind = ProfileStepKind::Synchronization,
                         .kernel = "k",
                         .metadata = {ProfileMetadata{.name = "n", .value = "v"}},
                         .exchange_activities = {},
                         .exchange_event_cycles = 7};
  // The clock at the 64-bit maximum and a tile and cycle at the 32-bit maximum catch narrowing in
  // the report fields.
  const ProfileReport report{
      .clock_hz = U64_MAX,
      .tiles = {TileProfile{.physical_tile = 3, .samples = {}},
                TileProfile{.physical_tile = U32_MAX,
                            .samples = {CycleSample{.step = step, .start_cycle = 10, .end_cycle = U32_MAX}}}},
  };
  StringSink hex;
  ASSERT_TRUE(write_profile_report_json(report, hex, JsonNumbers::HexAddresses));
  ASSERT_EQ(hex.text(), profile_report_to_json(report));  // a report has no addresses or sizes

  // `read` is empty when the text must be refused; `refused` is then compared as a prefix of the
  // message.
  struct Case {
    std::string text;
    std::optional<ProfileReport> read;
    std::string_view refused;  // the start of the error's message
  };
  // `"0x10"` for `clock_hz` must read as 16, so report fields accept hex strings as application
  // fields do.
  const Case cases[] = {
      {profile_report_to_json(report), report, ""},
      {"{}", ProfileReport{}, ""},
      {R"({"clock_hz": "0x10", "tiles": [{"physical_tile": 4}]})",
       ProfileReport{.clock_hz = 16, .tiles = {TileProfile{.physical_tile = 4, .samples = {}}}}, ""},
      {R"({"tiles": [{"sampels": []}]})", std::nullopt, "/tiles/0/sampels: unknown field (did you mean \"samples\"?)"},
      {R"({"tiles": [{"physical_tile": 4294967296}]})", std::nullopt,
       "/tiles/0/physical_tile: 4294967296 is out of range for unsigned 32-bit"},
      {R"({"tiles": [{"samples": [{"step": {"kind": "Busy"}}]}]})", std::nullopt,
       "/tiles/0/samples/0/step/kind: unknown ProfileStepKind \"Busy\""},
      {R"({"clock_hz": 1, "clock_hz": 2})", std::nullopt, "/clock_hz: duplicate field"},
      {R"({"tiles": {}})", std::nullopt, "/tiles: expected an array, found object"},
      {R"({"tiles": [})", std::nullopt, "invalid JSON: parse error at line 1, column 12: "},
  };
  for (const auto& [text, read, refused] : cases) {
    // Each text is read twice, once from the string and once from the view of a `PaddedBuffer`
    // holding the same bytes, and both reads must give the same result.
    const PaddedBuffer padded(text);
    for (const auto& got : {profile_report_from_json(text), profile_report_from_json(padded.view())}) {
      if (read) {
        ASSERT_TRUE(got.has_value()) << text << ": " << got.error();
        EXPECT_EQ(*got, *read) << text;
      } else {
        ASSERT_FALSE(got.has_value()) << text;
        EXPECT_TRUE(got.error().invalid_message()->starts_with(refused)) << *got.error().invalid_message();
      }
    }
  }
}

}  // namespace
}  // namespace zor
