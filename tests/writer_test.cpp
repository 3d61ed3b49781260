/*
 * Tests the application writer. An invalid application is refused before any byte is written or
 * any event is logged, and repeated writes append the same bytes to a vector or a sink. The fixed
 * header and every list are written even for a minimal application. A failing or throwing sink
 * comes back as an error, a vector keeps no part of a failed message, and the length checks agree
 * with what the message layer can store. FullSink and BrokenSink drive the two failure paths.
 */
#include "message_limits.hpp"
#include "message_output.hpp"
#include "support/capture_sink.hpp"
#include "support/full_application.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/model.hpp>

#include <gtest/gtest.h>

#include "application.capnp.h"

#include <capnp/serialize.h>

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
  // The capacity is the number of bytes that get through before the sink reports a full device.
  explicit FullSink(std::size_t capacity) : capacity_(capacity) {}

  // Checked before each byte, so exactly `capacity` bytes are kept: a capacity of 5 and a write of
  // 8 bytes keep 5 and fail at the sixth. A capacity of 0 fails on the first byte, and an empty
  // write always succeeds.
  Result<void> write(std::span<const std::uint8_t> bytes) override {
    for (const std::uint8_t byte : bytes) {
      if (accepted.size() == capacity_) {
        return std::unexpected(PackageError::io(std::make_error_code(std::errc::no_space_on_device)));
      }
      accepted.push_back(byte);
    }
    return {};
  }

  // Public so that tests can compare it with the start of a complete write.
  std::vector<std::uint8_t> accepted;

 private:
  std::size_t capacity_;
};

// Throws instead of returning an error.
class BrokenSink final : public ByteSink {
 public:
  // The writer is expected to turn this exception into a Capnp-kind error that carries this
  // message.
  Result<void> write(std::span<const std::uint8_t>) override { throw std::runtime_error("device unplugged"); }
};

// The vector starts with three bytes, so the test can check that the refused write leaves them
// untouched.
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

// The capture starts after `first` is declared, so the expected events come from one write only.
TEST(ApplicationWrite, AppendsTheSameBytesEveryTimeAndLogsBothEvents) {
  const Application application = full_application();
  std::vector<std::uint8_t> first;
  const test_support::ScopedCapture capture;
  ASSERT_TRUE(application.write(first).has_value());
  // The start event carries the tile count as text, and the end event has no fields.
  const std::vector<test_support::CapturedEvent> expected{
      {log::Level::Info, "zor_package", "writing application package", {{"tiles", "2"}}},
      {log::Level::Info, "zor_package", "application package written", {}},
  };
  EXPECT_EQ(capture.sink().events(), expected);

  // The two leading bytes must survive, so the write appends instead of replacing.
  std::vector<std::uint8_t> appended{0xaa, 0xbb};
  ASSERT_TRUE(application.write(appended).has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(appended.begin(), appended.begin() + 2),
            (std::vector<std::uint8_t>{0xaa, 0xbb}));
  EXPECT_EQ(std::vector<std::uint8_t>(appended.begin() + 2, appended.end()), first);

  // The sink overload must produce the same bytes as the vector overload.
  std::vector<std::uint8_t> streamed;
  VectorSink stream(streamed);
  ASSERT_TRUE(application.write(stream).has_value());
  EXPECT_EQ(streamed, first);
}

// The smallest application the writer accepts: one tile, no segments and an empty compiler
// version.
TEST(ApplicationWrite, WritesTheFixedHeaderAndCreatesEveryList) {
  Application application;
  application.compiler_version = "";
  application.tiles.push_back(TileImage{
      .physical_tile = 0, .entry_point = 0, .command_address = 0, .diagnostic_address = 0, .segments = {}});
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(application.write(bytes).has_value());

  // Read back as a plain framed message of 8-byte words, with the generated schema reader.
  const kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word*>(bytes.data()),
                                              bytes.size() / sizeof(capnp::word));
  capnp::FlatArrayMessageReader message(words);
  const auto root = message.getRoot<schema::Application>();
  // Version, target and the tile memory window are written whatever the application holds.
  EXPECT_EQ(root.getSchemaVersion(), 5U);
  EXPECT_EQ(root.getTarget(), "zor21");
  EXPECT_EQ(root.getTileMemoryBase(), 0x4c000U);
  EXPECT_EQ(root.getTileMemorySize(), 0x9c000U);
  // An empty text and empty lists are still set, so readers see present but empty fields, not
  // missing ones.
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

  // The capacities make the sink fail at the first byte, in the middle and at the last byte of a
  // complete write.
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{5}, complete.size() - 1}) {
    const test_support::ScopedCapture capture;
    FullSink sink(capacity);
    const auto written = application.write(sink);
    ASSERT_FALSE(written.has_value()) << capacity;
    EXPECT_EQ(written.error(), PackageError::io(std::make_error_code(std::errc::no_space_on_device)))
        << written.error();
    // What the sink kept must be exactly the start of the complete bytes, so the writer streams in
    // the same order as it writes to a vector.
    EXPECT_EQ(sink.accepted, std::vector<std::uint8_t>(complete.begin(), complete.begin() + std::ptrdiff_t(capacity)));
    // Only the start event is logged; the "written" event appears only after success.
    EXPECT_EQ(capture.sink().messages(), std::vector<std::string>{"writing application package"});
  }

  // A sink that throws is reported through the return value instead of letting the exception
  // escape.
  BrokenSink broken;
  const auto written = application.write(broken);
  ASSERT_FALSE(written.has_value());
  ASSERT_EQ(written.error().kind(), PackageError::Kind::Capnp);
  EXPECT_EQ(written.error().capnp()->description, "device unplugged");
}

// Writes part of a message and then fails, as a sink failing mid-way would.
struct FailsHalfway {
  // Writes three bytes and then fails, to test that append_message removes what it had already
  // appended.
  Result<void> write(ByteSink& output) const {
    if (auto written = output.write(std::vector<std::uint8_t>{1, 2, 3}); !written) {
      return written;
    }
    return std::unexpected(PackageError::invalid("stopped"));
  }
};

TEST(ApplicationWrite, AVectorNeverKeepsPartOfAMessage) {
  std::vector<std::uint8_t> bytes{9, 8, 7};
  // The three original bytes must be all that is left, with none of the writer's bytes after them.
  const auto written = append_message(bytes, FailsHalfway{});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST(ApplicationWrite, RefusesLengthsTheMessageLayerCannotStore) {
  // 2^29 - 1 is the largest element or word count a message pointer can hold.
  constexpr std::size_t limit = (std::size_t{1} << 29U) - 1;
  struct Length {
    const char* what;
    bool accepted;
    bool storable;
  };
  // A text needs one byte more than its length for the terminating NUL, so limit - 1 is the
  // longest text. A struct list also spends one tag word: 8-byte structures fit up to limit - 1.
  // For 56-byte structures, 76695845 elements take 536870915 words, which is more than the limit.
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
    // Each row checks that acceptance matches whether the length is storable; the label names any
    // row that differs.
    EXPECT_EQ(length.accepted, length.storable) << length.what;
  }
  // The error message shows the full length that was refused, in decimal.
  EXPECT_EQ(*check_text_size(limit).error().invalid_message(), "text of 536870911 bytes is too large to store");
  EXPECT_EQ(*check_list_size(limit + 1, 4).error().invalid_message(),
            "list of 536870912 elements is too large to store");
}

}  // namespace
}  // namespace zor
