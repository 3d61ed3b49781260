// No input makes the reader build records out of proportion to its size. A
// list read as records may hold one-byte or zero-size elements, or be
// reached through many pointers: the message layer reads each such list, so
// the library does too while the records it makes stay within a few times
// the message's size, and refuses the list, before making any record, once
// they would not. Every path gives the same answer, the message layer's
// reader held to the same allowance agreeing.
#include "format/wire_reader.hpp"
#include "wire_agreement/agreement.hpp"

#include <zor/package/package_view.hpp>

#include "application.capnp.h"
#include "profile.capnp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <variant>

namespace zor {
namespace {

// A message of one segment written word by word.
class RawMessage {
 public:
  RawMessage() : words_(1) {}  // the root pointer

  std::size_t allocate(std::size_t words) {
    const std::size_t at = words_.size();
    words_.resize(at + words);
    return at;
  }
  // A structure of `Struct`'s size, the pointer at `at` pointing to it.
  template <class Struct>
  std::size_t structure(std::size_t at) {
    constexpr auto data = Struct::_capnpPrivate::dataWordSize;
    const std::size_t start = allocate(data + Struct::_capnpPrivate::pointerCount);
    point(at, start, 0, data | (std::uint64_t{Struct::_capnpPrivate::pointerCount} << 16));
    return start;
  }
  // A list of `count` structures of `Struct`'s size after a tag word.
  template <class Struct>
  std::size_t structures(std::size_t at, std::uint32_t count) {
    return structures(at, count, Struct::_capnpPrivate::dataWordSize, Struct::_capnpPrivate::pointerCount);
  }
  // A list of `count` structures of `data` words and `pointers` pointers.
  std::size_t structures(std::size_t at, std::uint32_t count, std::uint64_t data, std::uint64_t pointers) {
    const std::uint64_t size = data + pointers;
    const std::size_t tag = allocate(1 + count * size);
    point(at, tag, 1, 7 | ((count * size) << 3));
    words_[tag] = (std::uint64_t{count} << 2) | (data << 32) | (pointers << 48);
    return tag + 1;
  }
  // A list of `count` structures of no size: a tag word only.
  void empty_structures(std::size_t at, std::uint32_t count) {
    const std::size_t tag = allocate(1);
    point(at, tag, 1, 7);
    words_[tag] = std::uint64_t{count} << 2;
  }
  // A pointer at `at` to the object at `target`; `upper` is its upper half.
  void point(std::size_t at, std::size_t target, std::uint64_t kind, std::uint64_t upper) {
    const auto offset = static_cast<std::int32_t>(static_cast<std::int64_t>(target) - static_cast<std::int64_t>(at) - 1);
    words_[at] = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(offset) << 2)) | kind | (upper << 32);
  }
  void copy(std::size_t at, std::size_t from) { point(at, from + 1 + offset_of(from), words_[from] & 3U, words_[from] >> 32); }
  template <class Number>
  void number(std::size_t structure, DataField field, Number value) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(words_.data() + structure) + field.byte_offset, &value, sizeof value);
  }
  void text(std::size_t at, std::string_view text) {
    const std::size_t start = allocate(text.size() / 8 + 1);
    std::memcpy(words_.data() + start, text.data(), text.size());
    point(at, start, 1, 2 | ((text.size() + 1) << 3));
  }

  [[nodiscard]] std::vector<std::uint8_t> framed() const {
    std::vector<std::uint8_t> file(8 + 8 * words_.size());
    const auto size = static_cast<std::uint32_t>(words_.size());
    std::memcpy(file.data() + 4, &size, 4);
    std::memcpy(file.data() + 8, words_.data(), 8 * words_.size());
    return file;
  }

 private:
  [[nodiscard]] std::size_t offset_of(std::size_t at) const {
    return static_cast<std::size_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(words_[at])) >> 2));
  }
  std::vector<std::uint64_t> words_;
};

// How the records of one list field are stored.
struct ListShape {
  // OlderTwoWords: structures of two data words, as an older writer's
  // shorter records may be.
  enum Elements { OneByte, ZeroSize, OlderTwoWords, Whole } elements;
  std::uint32_t count;          // elements of the list
  std::uint32_t sharers = 1;      // records pointing at the one list
  std::size_t padding_words = 0;  // unreferenced words that make the message larger
};

// The list at pointer `at`, of `Struct` elements unless `shape` says otherwise.
template <class Struct>
void store_list(RawMessage& message, std::size_t at, const ListShape& shape) {
  switch (shape.elements) {
    case ListShape::OneByte:
      message.point(at, message.allocate((shape.count + 7) / 8), 1, 2 | (std::uint64_t{shape.count} << 3));
      break;
    case ListShape::ZeroSize:
      message.empty_structures(at, shape.count);
      break;
    case ListShape::OlderTwoWords:
      message.structures(at, shape.count, 2, 0);
      break;
    case ListShape::Whole:
      message.structures<Struct>(at, shape.count);
      break;
  }
}

// A report with `shape.sharers` tiles whose sample lists are `shape`.
std::vector<std::uint8_t> report_with(const ListShape& shape) {
  RawMessage message;
  const std::size_t root = message.structure<schema::Profile>(0);
  message.number(root, data_field<schema::Profile>("schemaVersion"), PROFILE_SCHEMA_VERSION);
  const std::size_t tiles_pointer = root + schema::Profile::_capnpPrivate::dataWordSize +
                                    pointer_field<schema::Profile>("tiles").index;
  const std::size_t tiles = message.structures<schema::TileProfile>(tiles_pointer, shape.sharers);
  constexpr std::size_t tile_words =
      schema::TileProfile::_capnpPrivate::dataWordSize + schema::TileProfile::_capnpPrivate::pointerCount;
  const auto samples_pointer = [&](std::size_t tile) {
    return tiles + tile * tile_words + schema::TileProfile::_capnpPrivate::dataWordSize +
           pointer_field<schema::TileProfile>("samples").index;
  };
  store_list<schema::CycleSample>(message, samples_pointer(0), shape);
  for (std::size_t tile = 1; tile < shape.sharers; ++tile) {
    message.copy(samples_pointer(tile), samples_pointer(0));
  }
  message.allocate(shape.padding_words);
  return message.framed();
}

// A package with `shape.sharers` profile plans whose step lists are `shape`.
std::vector<std::uint8_t> package_with(const ListShape& shape) {
  RawMessage message;
  using Root = schema::Application;
  const std::size_t root = message.structure<Root>(0);
  const auto root_pointer = [&](const char* name) {
    return root + Root::_capnpPrivate::dataWordSize + pointer_field<Root>(name).index;
  };
  message.number(root, data_field<Root>("schemaVersion"), PACKAGE_SCHEMA_VERSION);
  message.number(root, data_field<Root>("tileMemoryBase"), TILE_MEMORY_BASE);
  message.number(root, data_field<Root>("tileMemorySize"), TILE_MEMORY_SIZE);
  message.text(root_pointer("target"), PACKAGE_TARGET);
  using Plan = schema::TileProfilePlan;
  const std::size_t plans = message.structures<Plan>(root_pointer("profileTiles"), shape.sharers);
  const auto steps_pointer = [&](std::size_t plan) {
    return plans + plan * (Plan::_capnpPrivate::dataWordSize + Plan::_capnpPrivate::pointerCount) +
           Plan::_capnpPrivate::dataWordSize + pointer_field<Plan>("steps").index;
  };
  store_list<schema::Step>(message, steps_pointer(0), shape);
  for (std::size_t plan = 1; plan < shape.sharers; ++plan) {
    message.copy(steps_pointer(plan), steps_pointer(0));
  }
  message.allocate(shape.padding_words);
  return message.framed();
}

// The number of records the list of `shape` reads as through every path,
// or the error every path refuses it with.
struct Outcome {
  std::optional<std::size_t> records;
  std::optional<PackageError> error;
};

Outcome read_report(const ListShape& shape) {
  const auto file = report_with(shape);
  EXPECT_EQ(wire_agreement::report_disagreement(file), std::nullopt);
  const auto report = ProfileReport::read(file);
  if (!report) {
    return {.records = std::nullopt, .error = report.error()};
  }
  std::size_t records = 0;
  for (const auto& tile : report->tiles) {
    records += tile.samples.size();
  }
  return {.records = records, .error = std::nullopt};
}

Outcome read_package(const ListShape& shape) {
  const auto file = package_with(shape);
  EXPECT_EQ(wire_agreement::package_disagreement(file), std::nullopt);
  const auto decoded = Application::decode(file);
  const auto view = PackageView::open(file);
  EXPECT_EQ(view.has_value(), decoded.has_value());
  if (!decoded) {
    EXPECT_EQ(view.error(), decoded.error());
    return {.records = std::nullopt, .error = decoded.error()};
  }
  std::size_t records = 0;
  for (const auto& plan : decoded->profile_tiles) {
    records += plan.steps.size();
  }
  EXPECT_EQ(view->materialise(), *decoded);
  return {.records = records, .error = std::nullopt};
}

// What a list reads as: its records, or the kind of the error refusing it.
using Expected = std::variant<std::size_t, PackageError::Kind>;

constexpr auto REFUSED = PackageError::Kind::Invalid;    // for the records it would make
constexpr auto OVER_BUDGET = PackageError::Kind::Capnp;  // for the words it would traverse

// A list of report samples (records of 152 bytes, stored in two words) and
// of package steps (records of 144 bytes, stored in seven words).
struct Case {
  const char* name;
  ListShape shape;
  Expected samples;
  Expected steps;
};

// Small lists of each shape read as the message layer reads them; large
// ones are refused before a record is made. Padding gives a message a
// traversal budget that its lists stay within, so that only the records
// they would make can refuse them.
const Case CASES[] = {
    {"a few one-byte elements", {.elements = ListShape::OneByte, .count = 100}, std::size_t{100}, std::size_t{100}},
    {"a MiB of one-byte elements", {.elements = ListShape::OneByte, .count = 1U << 20}, REFUSED, REFUSED},
    {"a few zero-size elements", {.elements = ListShape::ZeroSize, .count = 100}, std::size_t{100}, std::size_t{100}},
    // Records of nine times their elements' size, where a writer's take
    // four or less: within the allowance of seven, as an older writer's
    // list of thousands of them should be.
    {"many elements of an older writer's two words",
     {.elements = ListShape::OlderTwoWords, .count = 14'000},
     std::size_t{14'000},
     std::size_t{14'000}},
    {"many zero-size elements",
     {.elements = ListShape::ZeroSize, .count = 90'000, .padding_words = 100'000},
     REFUSED,
     REFUSED},
    {"a list shared by a few", {.elements = ListShape::Whole, .count = 10, .sharers = 3}, std::size_t{30},
     std::size_t{30}},
    {"a list shared by many", {.elements = ListShape::Whole, .count = 1000, .sharers = 50}, OVER_BUDGET,
     OVER_BUDGET},
    {"a list shared by many in a larger message",
     {.elements = ListShape::Whole, .count = 1000, .sharers = 50, .padding_words = 110'000},
     REFUSED,
     OVER_BUDGET},
    {"a list shared by many in a message large enough for its records",
     {.elements = ListShape::Whole, .count = 200, .sharers = 50, .padding_words = 80'000},
     std::size_t{10'000},
     std::size_t{10'000}},
};

template <class Read>
void expect_bounded(Read read, std::string_view list, Expected Case::*expected) {
  for (const auto& example : CASES) {
    const Outcome outcome = read(example.shape);
    if (const auto* records = std::get_if<std::size_t>(&(example.*expected))) {
      EXPECT_EQ(outcome.records, *records) << example.name << ": " << (outcome.error ? outcome.error->description() : "");
      continue;
    }
    ASSERT_TRUE(outcome.error) << example.name;
    EXPECT_EQ(outcome.error->kind(), std::get<PackageError::Kind>(example.*expected)) << example.name;
    if (outcome.error->kind() == REFUSED) {
      EXPECT_EQ(*outcome.error->invalid_message(), "a list holds more records than a message of its size may make")
          << example.name;
      EXPECT_TRUE(outcome.error->location().ends_with(list)) << example.name << ": " << *outcome.error;
    }
  }
}

TEST(Amplification, ReportSamplesStayInProportionToTheMessage) {
  expect_bounded(read_report, "/samples", &Case::samples);
}

TEST(Amplification, PackageStepsStayInProportionToTheMessage) {
  expect_bounded(read_package, "/steps", &Case::steps);
}

}  // namespace
}  // namespace zor
