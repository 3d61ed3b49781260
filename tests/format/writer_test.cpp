/*
 * Tests that writing an application and writing messages through write_message leave invalid or
 * failed output untouched in a vector, append identical bytes on every write, and set the fixed
 * header and every list. Sink errors come back unchanged, a thrown exception becomes a Capnp
 * error, and sinks keep the exact prefix they accepted. FullSink and LimitedByteSink accept a byte
 * prefix and then fail, so what they kept can be compared with a prefix of a complete write. The
 * last test holds check_text_size, check_data_size and check_list_size to the lengths the message
 * layer can store.
 */
#include "format/message_limits.hpp"
#include "format/message_output.hpp"
#include "format/staged_message.hpp"
#include "support/capture_sink.hpp"
#include "support/full_application.hpp"
#include "support/written.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/model.hpp>

#include <gtest/gtest.h>

#include "application.capnp.h"

#include <capnp/serialize.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <system_error>
#include <stdexcept>
#include <string>
#include <vector>

namespace zor {
namespace {

using test_support::full_application;

// Accepts the first `capacity` bytes, then fails as a full device would.
class FullSink final : public ByteSink {
 public:
  // The capacity fixes how many bytes are kept across all writes before the sink starts failing.
  explicit FullSink(std::size_t capacity) : capacity_(capacity) {}

  // Bytes are taken one at a time, so a write that crosses the capacity keeps exactly the bytes up
  // to it and then fails. With capacity 0 the first byte fails, while an empty span always
  // succeeds.
  Result<void> write(std::span<const std::uint8_t> bytes) override {
    for (const std::uint8_t byte : bytes) {
      if (accepted.size() == capacity_) {
        return std::unexpected(PackageError::io(std::make_error_code(std::errc::no_space_on_device)));
      }
      accepted.push_back(byte);
    }
    return {};
  }

  // Public so tests can compare it with a prefix of a complete write.
  std::vector<std::uint8_t> accepted;

 private:
  std::size_t capacity_;
};

// Throws instead of returning an error.
class BrokenSink final : public ByteSink {
 public:
  // The writer turns this throw into a Capnp error whose description is the exception text, as the
  // sink-failure test checks.
  Result<void> write(std::span<const std::uint8_t>) override { throw std::runtime_error("device unplugged"); }
};

// A default application has no tiles, so writing must fail validation before touching the three
// existing bytes or logging anything.
TEST(ApplicationWrite, RefusesAnInvalidApplicationWithoutWritingOrLogging) {
  const test_support::ScopedCapture capture;
  std::vector<std::uint8_t> bytes{1, 2, 3};
  const auto written = Application{}.write(bytes);
  ASSERT_FALSE(written.has_value());
  ASSERT_EQ(written.error().kind(), PackageError::Kind::Invalid) << written.error();
  EXPECT_EQ(*written.error().invalid_message(), "application has no tiles");
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(capture.sink().events().empty());
}

// Covers three outputs: a fresh vector, a vector that already holds two bytes, and a collecting
// sink. All three must receive the same message bytes.
TEST(ApplicationWrite, AppendsTheSameBytesEveryTimeAndLogsBothEvents) {
  const Application application = full_application();
  std::vector<std::uint8_t> first;
  const test_support::ScopedCapture capture;
  ASSERT_TRUE(application.write(first).has_value());
  // The start event records the tile count and the finish event carries no fields.
  const std::vector<test_support::CapturedEvent> expected{
      {log::Level::Info, "zor_package", "writing application package", {{"tiles", "2"}}},
      {log::Level::Info, "zor_package", "application package written", {}},
  };
  EXPECT_EQ(capture.sink().events(), expected);

  std::vector<std::uint8_t> appended{0xaa, 0xbb};
  ASSERT_TRUE(application.write(appended).has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(appended.begin(), appended.begin() + 2),
            (std::vector<std::uint8_t>{0xaa, 0xbb}));
  EXPECT_EQ(std::vector<std::uint8_t>(appended.begin() + 2, appended.end()), first);

  test_support::CollectingSink sink;
  ASSERT_TRUE(application.write(sink).has_value());
  EXPECT_EQ(sink.bytes, first);
}

// A minimal application with an empty compiler version and one empty tile must still get the fixed
// header and every list set, present even when empty rather than left null.
TEST(ApplicationWrite, WritesTheFixedHeaderAndCreatesEveryList) {
  Application application;
  application.compiler_version = "";
  application.tiles.push_back(TileImage{
      .physical_tile = 0, .entry_point = 0, .command_address = 0, .diagnostic_address = 0, .segments = {}});
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(application.write(bytes).has_value());

  const kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word*>(bytes.data()),
                                              bytes.size() / sizeof(capnp::word));
  capnp::FlatArrayMessageReader message(words);
  const auto root = message.getRoot<schema::Application>();
  EXPECT_EQ(root.getSchemaVersion(), 5U);
  EXPECT_EQ(root.getTarget(), "zor21");
  EXPECT_EQ(root.getTileMemoryBase(), 0x4c000U);
  EXPECT_EQ(root.getTileMemorySize(), 0x9c000U);
  EXPECT_TRUE(root.hasCompilerVersion());
  EXPECT_TRUE(root.getTiles()[0].hasSegments());
  EXPECT_TRUE(root.hasInputs() && root.hasOutputs() && root.hasWeights() && root.hasHostExchange() &&
              root.hasEntryPoints() && root.hasDeviceConfigWrites() && root.hasProfileTiles() &&
              root.hasDebugSymbols() && root.hasDebugRegions());
  const auto host = root.getHostExchange();
  EXPECT_TRUE(host.hasPages() && host.hasAttachOrder() && host.hasCalls());
}

TEST(ApplicationWrite, ASinkFailureIsReturnedUnchangedAndTheSinkKeepsWhatItAccepted) {
  const Application application = full_application();
  std::vector<std::uint8_t> complete;
  ASSERT_TRUE(application.write(complete).has_value());

  // Each capacity is smaller than the full message, so each write fails; only the start event is
  // logged, never the finishing one.
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{5}, complete.size() - 1}) {
    const test_support::ScopedCapture capture;
    FullSink sink(capacity);
    const auto written = application.write(sink);
    ASSERT_FALSE(written.has_value()) << capacity;
    EXPECT_EQ(written.error(), PackageError::io(std::make_error_code(std::errc::no_space_on_device)))
        << written.error();
    EXPECT_EQ(sink.accepted, std::vector<std::uint8_t>(complete.begin(), complete.begin() + std::ptrdiff_t(capacity)));
    EXPECT_EQ(capture.sink().messages(), std::vector<std::string>{"writing application package"});
  }

  BrokenSink broken;
  const auto written = application.write(broken);
  ASSERT_FALSE(written.has_value());
  ASSERT_EQ(written.error().kind(), PackageError::Kind::Capnp);
  EXPECT_EQ(written.error().capnp()->description, "device unplugged");
}

// The builder callback throws halfway through, and the vector keeps its three bytes: the message
// is appended only once it is complete.
TEST(ApplicationWrite, AVectorNeverKeepsPartOfAMessage) {
  std::vector<std::uint8_t> bytes{9, 8, 7};
  const auto written = write_message<schema::Application>(
      bytes, MessageContent::Records, [](schema::Application::Builder root, StagedMessage&) {
        root.setCompilerVersion("partial");
        KJ_FAIL_REQUIRE("stopped halfway");
      });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), PackageError::Kind::Capnp);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{9, 8, 7}));
}

// Accepts the first `capacity` bytes, then refuses with an error of its own.
class LimitedByteSink final : public ByteSink {
 public:
  // Unlike FullSink, a write that does not fit keeps as much as fits and then returns its own
  // Invalid error, which the writer must pass back unchanged.
  explicit LimitedByteSink(std::size_t capacity) : capacity_(capacity) {}

  Result<void> write(std::span<const std::uint8_t> bytes) override {
    // Cannot wrap, because accepted never grows beyond the capacity.
    const std::size_t room = capacity_ - accepted.size();
    accepted.insert(accepted.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(room, bytes.size())));
    if (bytes.size() > room) {
      return std::unexpected(PackageError::invalid("sink is full"));
    }
    return {};
  }

  std::vector<std::uint8_t> accepted;

 private:
  std::size_t capacity_;
};

// A message with a data value large enough to be staged between records.
Result<void> write_staged_sample(auto& output, const std::vector<std::uint8_t>& data) {
  return write_message<schema::Application>(
      output, MessageContent::StagedData, [&](schema::Application::Builder root, StagedMessage& message) {
        root.setCompilerVersion("before");
        auto segment = root.initTiles(1)[0].initSegments(1)[0];
        message.fill_data(segment.initData(static_cast<unsigned>(data.size())), data);
        segment.setFlags(7);
        root.setTarget("after");
      });
}

TEST(ApplicationWrite, ByteSinksGetTheSameBytesAndTheirErrorsBack) {
  // Five bytes past three staged chunks, filled with a pattern of period 251 that does not line up
  // with the chunk size, so a misplaced chunk would compare unequal.
  std::vector<std::uint8_t> data(3 * StagedMessage::STAGED_DATA_BYTES + 5);
  for (std::size_t index = 0; index < data.size(); ++index) {
    data[index] = static_cast<std::uint8_t>(index % 251);
  }
  std::vector<std::uint8_t> complete;
  ASSERT_TRUE(write_staged_sample(complete, data).has_value());
  const auto read = capnp::FlatArrayMessageReader(kj::arrayPtr(reinterpret_cast<const capnp::word*>(complete.data()),
                                                               complete.size() / sizeof(capnp::word)))
                        .getRoot<schema::Application>()
                        .getTiles()[0]
                        .getSegments()[0]
                        .getData();
  EXPECT_TRUE(std::ranges::equal(read, data));

  // Only the full size succeeds; every smaller capacity must fail with the sink's own message
  // while keeping exactly that many leading bytes.
  for (const std::size_t capacity : {complete.size(), std::size_t{0}, std::size_t{9}, complete.size() / 2,
                                     complete.size() - 1}) {
    LimitedByteSink sink(capacity);
    const auto written = write_staged_sample(sink, data);
    EXPECT_EQ(written.has_value(), capacity == complete.size()) << capacity;
    if (!written) {
      EXPECT_EQ(*written.error().invalid_message(), "sink is full") << capacity;
    }
    EXPECT_EQ(sink.accepted, std::vector<std::uint8_t>(complete.begin(), complete.begin() + std::ptrdiff_t(capacity)));
  }
}

TEST(ApplicationWrite, RefusesLengthsTheMessageLayerCannotStore) {
  // 2^29 - 1 = 536870911 is the largest count a list pointer or composite tag can hold.
  constexpr std::size_t limit = (std::size_t{1} << 29U) - 1;
  struct Length {
    const char* what;
    bool accepted;
    bool storable;
  };
  // Text needs one more byte for its terminator, so its longest length is limit - 1, while data
  // may reach the limit. A one-word structure list also spends a word on its tag, so limit - 1
  // elements fill it. Seven-word structures overflow a segment at 536870911 / 7 + 1 = 76695845
  // elements, which need 536870915 words.
  const std::vector<Length> lengths{
      {"empty text", check_text_size(0).has_value(), true},
      {"longest text", check_text_size(limit - 1).has_value(), true},
      {"text one byte too long", check_text_size(limit).has_value(), false},
      {"longest data", check_data_size(limit).has_value(), true},
      {"data one byte too long", check_data_size(limit + 1).has_value(), false},
      {"data beyond 32 bits", check_data_size(std::size_t{1} << 32U).has_value(), false},
      {"longest list of numbers", check_list_size(limit, 4).has_value(), true},
      {"list of 2^29 numbers", check_list_size(limit + 1, 4).has_value(), false},
      {"list that wraps at 32 bits", check_list_size((std::size_t{1} << 32U) + 1, 4).has_value(), false},
      {"largest list of one-word structures", check_list_size(limit - 1, 8).has_value(), true},
      {"list of one-word structures without room for its tag", check_list_size(limit, 8).has_value(), false},
      {"list of structures too large for a segment", check_list_size(limit / 7 + 1, 56).has_value(), false},
  };
  for (const auto& length : lengths) {
    EXPECT_EQ(length.accepted, length.storable) << length.what;
  }
  // The error text names the refused length in bytes for text and in elements for lists.
  EXPECT_EQ(*check_text_size(limit).error().invalid_message(), "text of 536870911 bytes is too large to store");
  EXPECT_EQ(*check_list_size(limit + 1, 4).error().invalid_message(),
            "list of 536870912 elements is too large to store");
}

}  // namespace
}  // namespace zor
