/*
 * Tests Application::read on packages from the library writer. They cover round trips of a full
 * and a minimal application with their two log events, reading at an offset with trailing bytes,
 * multi-segment and double-far layouts, and null pointers read as defaults. A table of edited
 * packages must fail with a given kind, detail and location. Hostile and truncated framings must
 * fail as Capnp errors. Every failure must equal what PackageView::read reports for the same
 * bytes. Application::decode is checked to skip rule validation while still refusing bad headers
 * and malformed messages. Edits go through edited_package, which changes the written message
 * through a schema builder.
 */
#include "support/capture_sink.hpp"
#include "support/full_application.hpp"
#include "support/message_bytes.hpp"
#include "support/written.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/model.hpp>
#include <zor/package/package_view.hpp>

#include <gtest/gtest.h>

#include "application.capnp.h"

#include <capnp/any.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zor {
namespace {

using test_support::composite_tag;
using test_support::ElementSize;
using test_support::framed;
using test_support::full_application;
using test_support::list_pointer;
using test_support::struct_pointer;
using Root = schema::Application::Builder;

// The package of `application` after `edit` has changed its message.
std::vector<std::uint8_t> edited_package(const Application& application,
                                         const std::function<void(schema::Application::Builder)>& edit) {
  // test_support::edited runs `edit` on the message of the written bytes. Tests can then store
  // values that Application::write is never given.
  return test_support::edited<schema::Application>(test_support::written(application), edit);
}

// The text is built straight from the string's bytes, with no encoding check, so fields can hold
// invalid UTF-8. The size excludes the terminator.
capnp::Text::Reader raw_text(const std::string& bytes) { return {bytes.data(), bytes.size()}; }

// How reading `bytes` as a view fails, if it does. Every failure of
// Application::read must be the same there.
std::optional<PackageError> view_failure(std::span<const std::uint8_t> bytes) {
  // Only the error matters here. A view that opens yields nullopt, so comparing it with a read
  // error fails.
  auto view = PackageView::read(bytes);
  if (!view) {
    return view.error();
  }
  return std::nullopt;
}

// One tile without segments, every list empty.
Application minimal_application() {
  Application application;
  // The tile comes from full_application, so the minimal package shares that tile's contents.
  // Every other field keeps its default.
  application.tiles.push_back(full_application().tiles.back());
  return application;
}

// The second event's fields come from the application itself, so the tile count and compiler
// version differ between the two iterations.
TEST(ApplicationRead, ReadsBackWhatWasWrittenAndLogsBothEvents) {
  for (const auto& application : {full_application(), minimal_application()}) {
    const auto bytes = test_support::written(application);
    // The capture starts after the bytes are written, so only events from the read are recorded.
    const test_support::ScopedCapture capture;
    const auto read = Application::read(bytes);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, application);
    const std::vector<test_support::CapturedEvent> expected{
        {log::Level::Info, "zor_package", "reading application package", {}},
        {log::Level::Info,
         "zor_package",
         "application package read",
         {{"tiles", std::to_string(application.tiles.size())}, {"compiler", application.compiler_version}}},
    };
    EXPECT_EQ(capture.sink().events(), expected);
  }
}

TEST(ApplicationRead, ReadsFromAnyAlignmentAndIgnoresBytesAfterTheMessage) {
  const auto application = full_application();
  const auto package = test_support::written(application);
  // Starting the span at index 3 puts the package off any word boundary. The five trailing 0xff
  // bytes lie past the framed message and must not disturb the read.
  std::vector<std::uint8_t> bytes{0xaa, 0xbb, 0xcc};
  bytes.insert(bytes.end(), package.begin(), package.end());
  bytes.insert(bytes.end(), {0xff, 0xff, 0xff, 0xff, 0xff});
  const auto read = Application::read(std::span(bytes).subspan(3));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, application);
}

TEST(ApplicationRead, ReadsALargePackageSpreadOverSeveralSegments) {
  Application application = minimal_application();
  // 20000 symbols and config writes, plus a full tile-size segment, make the message large enough
  // that the writer uses more than one segment.
  for (std::uint32_t index = 0; index < 20000; ++index) {
    application.debug_symbols.push_back(DebugSymbol{.name = "symbol " + std::to_string(index), .address = index});
    application.device_config_writes.push_back(DeviceConfigWrite{.offset = 4 * index, .value = index});
  }
  application.tiles.front().segments.push_back(Segment{
      .address = 0x4c000, .memory_size = TILE_MEMORY_SIZE, .data = std::vector<std::uint8_t>(TILE_MEMORY_SIZE, 0x5a),
      .flags = 0});
  const auto bytes = test_support::written(application);
  // The first four framing bytes hold the segment count minus one, little-endian. A nonzero first
  // byte therefore means at least two segments.
  ASSERT_GT(bytes[0], 0) << "the package was expected to need more than one segment";
  const auto read = Application::read(bytes);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, application);
}

// A writer may reach an object through a double-far pointer when the
// object's segment has no room left for a landing pad; the reader and a
// view follow it as any other pointer.
TEST(ApplicationRead, FieldsBehindDoubleFarPointersReadAsWritten) {
  const auto application = test_support::full_application();
  const auto bytes = test_support::with_double_far_fields<schema::Application>(test_support::written(application));
  // Requiring at least ten pads keeps the test from passing on a package where the rewrite placed
  // no double-far pointers.
  ASSERT_GE(test_support::double_far_pads(bytes), 10U);
  const auto read = Application::read(bytes);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, application);
  const auto view = PackageView::open(bytes);
  ASSERT_TRUE(view.has_value()) << view.error();
  // The same bytes also go through PackageView::open and materialise, so both reading paths are
  // held to the written application.
  EXPECT_EQ(view->materialise().value(), application);
}

TEST(ApplicationRead, NullPointersReadAsDefaults) {
  // Disowning nulls these four pointers. Only compiler_version needs changing in `expected`: a
  // null text reads as empty, and the minimal application already holds defaults for the other
  // three.
  const auto bytes = edited_package(minimal_application(), [](schema::Application::Builder root) {
    root.disownCompilerVersion();
    root.disownHostExchange();
    root.disownInputs();
    root.disownDebugRegions();
  });
  const auto read = Application::read(bytes);
  ASSERT_TRUE(read.has_value()) << read.error();
  Application expected = minimal_application();
  expected.compiler_version = "";
  EXPECT_EQ(*read, expected);
}

// One row of the fault table. Applying `edit` to a written full application must make reading fail
// with `kind`.
struct ReadFault {
  // Label streamed with every failed expectation of the row.
  const char* what;
  std::function<void(schema::Application::Builder)> edit;
  PackageError::Kind kind;
  // The Invalid message, or the debug text of any other error.
  std::string detail;
  // Where the error says the fault lies; empty for the header and framing.
  std::string location;
};

// Rows with two faults pin the order of checks. The header wins over any bad text, and the
// target's UTF-8 is judged as part of the header. Inputs are decoded before outputs, and UTF-8
// comes before duplicate names. A step's operation text is decoded before its kind.
TEST(ApplicationRead, ReportsTheFirstFaultInReadingOrder) {
  // The literal is split so the hex escape cannot swallow the digit after it. The expected detail
  // puts the invalid byte after three valid ones.
  const std::string not_utf8 = "zor\xff" "1";
  const std::string header = "incompatible package header";
  const std::vector<ReadFault> faults{
      {"schema version 4", [](Root root) { root.setSchemaVersion(4); }, PackageError::Kind::Invalid, header, ""},
      {"target differing in one byte", [](Root root) { root.setTarget("zor22"); }, PackageError::Kind::Invalid,
       header, ""},
      {"target too short", [](Root root) { root.setTarget("zor2"); }, PackageError::Kind::Invalid, header, ""},
      {"target too long", [](Root root) { root.setTarget("zor210"); }, PackageError::Kind::Invalid, header, ""},
      {"tile memory base", [](Root root) { root.setTileMemoryBase(0x4c001); }, PackageError::Kind::Invalid, header,
       ""},
      {"tile memory size", [](Root root) { root.setTileMemorySize(0x9b000); }, PackageError::Kind::Invalid, header,
       ""},
      {"target not UTF-8", [&](Root root) { root.setTarget(raw_text(not_utf8)); }, PackageError::Kind::Utf8,
       "Utf8(Utf8Error { valid_up_to: 3, error_len: 1 })", ""},
      {"target not UTF-8 under a wrong version",
       [&](Root root) {
         // A wrong version beside a non-UTF-8 target yields the header error. Alone, the same
         // target gives a Utf8 error with an empty location.
         root.setSchemaVersion(6);
         root.setTarget(raw_text(not_utf8));
       },
       PackageError::Kind::Invalid, header, ""},
      {"compiler version not UTF-8 under a wrong header",
       [&](Root root) {
         // A tile memory size of 0 already fails the header, so the compiler version's bad text is
         // never reached.
         root.setTileMemorySize(0);
         root.setCompilerVersion(raw_text(not_utf8));
       },
       PackageError::Kind::Invalid, header, ""},
      {"compiler version not UTF-8", [&](Root root) { root.setCompilerVersion(raw_text("\xc3")); },
       PackageError::Kind::Utf8, "Utf8(Utf8Error { valid_up_to: 0, error_len: none })", "/compiler_version"},
      {"binding name not UTF-8 and a duplicate",
       [&](Root root) {
         // Both bindings get the same invalid name. The error points at inputs, so inputs are read
         // before outputs, and the UTF-8 failure comes before any duplicate-name check.
         root.getOutputs()[0].setName(raw_text("input\x80"));
         root.getInputs()[0].setName(raw_text("input\x80"));
       },
       PackageError::Kind::Utf8, "Utf8(Utf8Error { valid_up_to: 5, error_len: 1 })", "/inputs/0/name"},
      {"profile step kind 4",
       [](Root root) {
         // The cast stores a raw number the schema's enum does not name. The reader refuses it as
         // SchemaEnum with the number in its debug text.
         root.getProfileTiles()[0].getSteps()[0].setKind(static_cast<schema::StepKind>(4));
       },
       PackageError::Kind::SchemaEnum, "SchemaEnum(4)", "/profile_tiles/0/steps/0/kind"},
      {"profile step operation not UTF-8 before its kind 4",
       [&](Root root) {
         // Step 1 carries both faults. The reported error is the operation's UTF-8, so text is
         // decoded before the kind is checked.
         auto step = root.getProfileTiles()[0].getSteps()[1];
         step.setKind(static_cast<schema::StepKind>(4));
         step.setOperation(raw_text("\xed\xa0\x80"));
       },
       PackageError::Kind::Utf8, "Utf8(Utf8Error { valid_up_to: 0, error_len: 1 })",
       "/profile_tiles/0/steps/1/operation"},
      {"exchange activity kind 3",
       [](Root root) {
         // The location goes down through the step and activity list indices, here the third
         // activity of the first step.
         root.getProfileTiles()[0].getSteps()[0].getExchangeActivities()[2].setKind(
             static_cast<schema::ExchangeActivityKind>(3));
       },
       PackageError::Kind::SchemaEnum, "SchemaEnum(3)", "/profile_tiles/0/steps/0/exchange_activities/2/kind"},
      {"no tiles", [](Root root) { root.disownTiles(); }, PackageError::Kind::Invalid, "application has no tiles",
       "/tiles"},
      {"host call with no invocations",
       [](Root root) { root.getHostExchange().getCalls()[0].setInvocations(0); }, PackageError::Kind::Invalid,
       "host call load has no invocations", "/host_exchange/calls/0/invocations"},
      {"tiles pointer to a structure",
       [](Root root) { capnp::toAny(root).getPointerSection()[2].initAs<schema::HostPage>(); },
       PackageError::Kind::Capnp, "", "/tiles"},
      {"segment data pointer to a structure",
       [](Root root) {
         // Making a list pointer point at a struct is a message-layer mismatch. It is reported as
         // Capnp at the field's location. These rows leave detail empty, so their debug text is
         // not compared.
         capnp::toAny(root.getTiles()[0].getSegments()[0]).getPointerSection()[0].initAs<schema::HostPage>();
       },
       PackageError::Kind::Capnp, "", "/tiles/0/segments/0/data"},
      {"binding dtype pointer to a structure",
       [](Root root) { capnp::toAny(root.getInputs()[0]).getPointerSection()[1].initAs<schema::HostPage>(); },
       PackageError::Kind::Capnp, "", "/inputs/0/dtype"},
  };
  for (const auto& fault : faults) {
    const auto bytes = edited_package(full_application(), fault.edit);
    // A capture per row, started after editing. A failed read must log the start event and nothing
    // more.
    const test_support::ScopedCapture capture;
    const auto read = Application::read(bytes);
    ASSERT_FALSE(read.has_value()) << fault.what;
    EXPECT_EQ(read.error().kind(), fault.kind) << fault.what << ": " << read.error();
    // Invalid errors are compared by message. Other kinds are compared by debug text, which is
    // skipped when the row's detail is empty.
    if (fault.kind == PackageError::Kind::Invalid) {
      EXPECT_EQ(*read.error().invalid_message(), fault.detail) << fault.what;
    } else if (!fault.detail.empty()) {
      EXPECT_EQ(read.error().debug_text(), fault.detail) << fault.what;
    }
    EXPECT_EQ(read.error().location(), fault.location) << fault.what;
    EXPECT_EQ(capture.sink().messages(), std::vector<std::string>{"reading application package"}) << fault.what;
    // The view must fail with the same error, so both readers keep the same order of checks.
    EXPECT_EQ(view_failure(bytes), read.error()) << fault.what;
  }
}

// An empty debug symbol name breaks a rule but leaves the message well formed. Decode returns it,
// and read fails with exactly the error validate gives on the decoded application.
TEST(ApplicationDecode, ReturnsAPackageThatBreaksARuleButStillRefusesMalformedOnes) {
  Application broken = full_application();
  broken.debug_symbols[0].name.clear();
  const auto bytes = edited_package(full_application(), [](Root root) { root.getDebugSymbols()[0].setName(""); });

  const test_support::ScopedCapture capture;
  const auto decoded = Application::decode(bytes);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(*decoded, broken);
  // A successful decode logs only the start event, while a successful read also logs the
  // completion event.
  EXPECT_EQ(capture.sink().messages(), std::vector<std::string>{"reading application package"});
  const auto read = Application::read(bytes);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), decoded->validate().error());

  // Decode still checks the header. Its detail names the field, the stored value and the version
  // this library reads.
  const auto wrong_header = Application::decode(edited_package(full_application(), [](Root root) {
    root.setSchemaVersion(4);
  }));
  ASSERT_FALSE(wrong_header.has_value());
  EXPECT_EQ(wrong_header.error().description(), "incompatible package header");
  EXPECT_EQ(wrong_header.error().detail(), "header field schemaVersion is 4, this library reads 5");
  // Empty input fails at the framing, as a Capnp error.
  EXPECT_EQ(Application::decode({}).error().kind(), PackageError::Kind::Capnp);
}

TEST(ApplicationRead, HostCallInvocationsAreStoredRelativeToTheirDefault) {
  Application application = full_application();
  const auto bytes = edited_package(application, [](schema::Application::Builder root) {
    auto data = capnp::toAny(root.getHostExchange().getCalls()[1]).getDataSection();
    // Bytes 8 to 11 of a host call's data section hold the invocation count XOR 1. Zeroing them
    // therefore reads as one invocation, as the expectation below sets.
    std::fill(data.begin() + 8, data.begin() + 12, 0);
  });
  const auto read = Application::read(bytes);
  ASSERT_TRUE(read.has_value()) << read.error();
  application.host_exchange.calls[1].invocations = 1;
  EXPECT_EQ(*read, application);
}

// A package whose inputs, outputs and weights point at one and the same list
// of `count` empty bindings: small, but each reading of the list traverses
// all of it again.
std::vector<std::uint8_t> shared_bindings(std::uint32_t count) {
  // The root pointer gives 2 data words and 12 pointers. Word 1 holds schema version 5 with the
  // tile memory base in its high half, and word 2 the tile memory size. Words 3 to 14 are the
  // pointers, whose offsets count from the word after each pointer. Pointer 1 reaches the six-byte
  // text in word 15 (4 + 1 + 10). Pointer 2, the tiles, stays null. Pointers 3 to 5 all reach the
  // composite tag in word 16 (6 + 1 + 9, 7 + 1 + 8, 8 + 1 + 7).
  std::vector<std::uint64_t> words{
      struct_pointer(0, 2, 12),
      5 | std::uint64_t{TILE_MEMORY_BASE} << 32U,
      TILE_MEMORY_SIZE,
      0,
      list_pointer(10, ElementSize::Byte, 6),
      0,
      list_pointer(9, ElementSize::Composite, 4 * count),
      list_pointer(8, ElementSize::Composite, 4 * count),
      list_pointer(7, ElementSize::Composite, 4 * count),
      0, 0, 0, 0, 0, 0,
      test_support::bytes_word({'z', 'o', 'r', '2', '1', 0}),
      composite_tag(count, 0, 4),
  };
  // Each binding is four zero words, that is four null pointers, matching the tag's 0 data words
  // and 4 pointers. With count 1024 this is 4096 words, traversed once per pointer.
  words.resize(words.size() + 4 * std::size_t{count}, 0);
  return framed(words);
}

// Inputs that no writer produces. Each must fail as a message-layer error,
// quickly and without reading outside the input or allocating what it
// declares.
TEST(ApplicationRead, RefusesHostileInputCleanly) {
  const std::uint64_t zor21 = test_support::bytes_word({'z', 'o', 'r', '2', '1', 0});
  const std::uint64_t header_data = 5 | std::uint64_t{TILE_MEMORY_BASE} << 32U;
  // A small count of shared bindings reads (and fails validation): only
  // repetition beyond the size of the input is refused.
  const auto few_shared = Application::read(shared_bindings(4));
  ASSERT_FALSE(few_shared.has_value());
  EXPECT_EQ(few_shared.error().kind(), PackageError::Kind::Invalid) << few_shared.error();
  // In the framing, the first four bytes give the segment count minus one, and each later four
  // bytes give a segment size in words. Count 1 with one size declares two segments but supplies
  // only one size. Sizes 1 and 2 need three words after the padded table, which leaves only two.
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> inputs{
      {"empty", {}},
      {"shorter than the segment count", {0, 0, 0}},
      {"segment table cut short", {1, 0, 0, 0, 1, 0, 0, 0}},
      {"one segment of 2^32 - 1 words", {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"2^32 segments", {0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"two segments whose sizes together exceed the input",
       {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no room for the root pointer", framed({})},
      {"root pointer out of bounds", framed({struct_pointer(100, 1, 0)})},
      {"three list pointers sharing one list of 1024 bindings", shared_bindings(1024)},
      {"2^29 - 1 zero-sized tiles",
       framed({struct_pointer(0, 2, 12), header_data, TILE_MEMORY_SIZE, 0, list_pointer(10, ElementSize::Byte, 6),
               list_pointer(10, ElementSize::Composite, 0), 0, 0, 0, 0, 0, 0, 0, 0, 0, zor21,
               composite_tag((1U << 29U) - 1, 0, 0)})},
  };
  for (const auto& [what, bytes] : inputs) {
    const auto read = Application::read(bytes);
    ASSERT_FALSE(read.has_value()) << what;
    EXPECT_EQ(read.error().kind(), PackageError::Kind::Capnp) << what << ": " << read.error();
    // Each hostile input must fail the same way through PackageView::read.
    EXPECT_EQ(view_failure(bytes), read.error()) << what;
  }
}

// Every proper prefix of a valid package, including the empty one, must fail at the message layer
// rather than reach validation.
TEST(ApplicationRead, RefusesAPackageCutShortAnywhere) {
  const auto bytes = test_support::written(minimal_application());
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const auto read = Application::read(std::span(bytes).first(length));
    ASSERT_FALSE(read.has_value()) << length;
    EXPECT_EQ(read.error().kind(), PackageError::Kind::Capnp) << length << ": " << read.error();
    EXPECT_EQ(view_failure(std::span(bytes).first(length)), read.error()) << length;
  }
}

// A zero root pointer is null, so each header field reads as its default. The header check rejects
// this as Invalid, unlike the Capnp framing failures above.
TEST(ApplicationRead, ANullRootFailsTheHeaderCheck) {
  const auto read = Application::read(framed({0}));
  ASSERT_FALSE(read.has_value());
  ASSERT_EQ(read.error().kind(), PackageError::Kind::Invalid) << read.error();
  EXPECT_EQ(*read.error().invalid_message(), "incompatible package header");
  EXPECT_EQ(view_failure(framed({0})), read.error());
}

}  // namespace
}  // namespace zor
