/*
 * Compares PackageView, which reads a package in place, with the owned Application decoded from
 * the same bytes. A corpus of fixed, every-field and random applications is written and opened as
 * views. Each view must validate, materialise back to its application, build the same tile images
 * and profile reports, and keep every text and byte vector inside the written buffer. The other
 * tests check that an unaligned input is copied, so the view outlives its buffer and survives a
 * move; that rule checks on borrowed records fail as on owned ones; and that debug text matches.
 */
#include "support/full_application.hpp"
#include "support/random_application.hpp"
#include "support/written.hpp"

#include "checks.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/package_view.hpp>
#include <zor/package/profile.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <vector>

namespace zor {
namespace {

// The applications a view is compared on: the check program's, the one
// that fills every field, and random ones.
std::vector<std::pair<std::string, Application>> corpus() {
  std::vector<std::pair<std::string, Application>> applications{
      {"sample", tests::sample()},
      {"extended sample", tests::extended_sample()},
      {"full application", test_support::full_application()},
  };
  // The every-field application with cycle counters as its output, so that
  // a profile can be derived from it.
  Application profiled = test_support::full_application();
  // One below the largest 32-bit value, an extreme tile number for the profile to map.
  const std::uint32_t last_tile = std::numeric_limits<std::uint32_t>::max() - 1;
  // Four u32 counters are 16 bytes, split over two tiles: 12 bytes at file offset 0 and 4 bytes at
  // offset 12.
  profiled.outputs = {Binding{
      .name = "profile.cycles",
      .dtype = "u32",
      .shape = {4},
      .slices = {RegionSlice{.tile = last_tile, .tile_address = 0x4d000, .file_offset = 0, .size = 12},
                 RegionSlice{.tile = 0, .tile_address = 0xe7000, .file_offset = 12, .size = 4}},
  }};
  applications.emplace_back("profiled", std::move(profiled));
  // Seeds 0 to 199 add 200 random applications, each named by its seed in failures.
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    applications.emplace_back("seed " + std::to_string(seed), test_support::random_application(seed));
  }
  return applications;
}

// std::less_equal<> orders any two pointers, even into unrelated arrays, where the built-in <= is
// unspecified. An empty piece counts as within, whatever its data pointer.
bool lies_within(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> buffer) {
  const auto* begin = buffer.data();
  const auto* end = begin + buffer.size();
  return piece.empty() || (std::less_equal<>{}(begin, piece.data()) &&
                           std::less_equal<>{}(piece.data() + piece.size(), end));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  // Views the characters without copying, so the span keeps the address the text borrows from.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every text and byte vector of `view`, for checks of where they lie.
std::vector<std::span<const std::uint8_t>> borrowed_pieces(const ApplicationView& view) {
  // Starts with the compiler version, then walks tile segment data, the names and dtypes of all
  // three binding lists, profile step operations and metadata values, and debug symbol names.
  std::vector<std::span<const std::uint8_t>> pieces{bytes_of(view.compiler_version)};
  for (const auto& tile : view.tiles) {
    for (const auto& segment : tile.segments) {
      pieces.emplace_back(segment.data);
    }
  }
  for (const auto* bindings : {&view.inputs, &view.outputs, &view.weights}) {
    for (const auto& binding : *bindings) {
      pieces.push_back(bytes_of(binding.name));
      pieces.push_back(bytes_of(binding.dtype));
    }
  }
  for (const auto& plan : view.profile_tiles) {
    for (const auto& step : plan.steps) {
      pieces.push_back(bytes_of(step.operation));
      for (const auto& entry : step.metadata) {
        pieces.push_back(bytes_of(entry.value));
      }
    }
  }
  for (const auto& symbol : view.debug_symbols) {
    pieces.push_back(bytes_of(symbol.name));
  }
  return pieces;
}

TEST(PackageView, HoldsWhatWasWrittenInPlaceAndDerivesTheSameImagesAndProfiles) {
  for (const auto& [what, application] : corpus()) {
    const auto bytes = test_support::written(application);
    const auto view = PackageView::open(bytes);
    ASSERT_TRUE(view.has_value()) << what << ": " << view.error();
    ASSERT_TRUE(view->validate().has_value()) << what << ": " << view->validate().error();
    const auto materialised = view->materialise();
    ASSERT_TRUE(materialised.has_value()) << what;
    ASSERT_EQ(*materialised, application) << what;

    // A view that copied a text or byte vector would still compare equal, so only the addresses
    // show the difference.
    for (const auto piece : borrowed_pieces(view->application())) {
      ASSERT_TRUE(lies_within(piece, bytes)) << what << ": a text or byte vector was copied";
    }
    for (const auto& tile : application.tiles) {
      const auto expected = application.tile_image(tile.physical_tile);
      const auto image = view->tile_image(tile.physical_tile);
      // Failures must match too: a tile whose image cannot be built gives the same error from
      // both.
      ASSERT_EQ(image.has_value(), expected.has_value()) << what << ", tile " << tile.physical_tile;
      if (expected) {
        ASSERT_EQ(*image, *expected) << what << ", tile " << tile.physical_tile;
      } else {
        ASSERT_EQ(image.error(), expected.error()) << what << ", tile " << tile.physical_tile;
      }
    }

    // The profile of a run whose output bytes count up, cut to 1 MiB.
    std::uint64_t output_size = 0;
    for (const auto& binding : application.outputs) {
      output_size += binding_size(binding);
    }
    // The output bytes count 0, 1, 2 and wrap after 255. Their length is that of the outputs, at
    // most 1 MiB; for the profiled application it is 16 bytes.
    std::vector<std::uint8_t> run_output(std::min<std::uint64_t>(output_size, std::uint64_t{1} << 20));
    std::iota(run_output.begin(), run_output.end(), std::uint8_t{0});
    const auto expected = application.profile_report(run_output, 1'000'000'000);
    const auto derived = view->application().profile_report(run_output, 1'000'000'000);
    // The profiled application must give a report, so the comparison covers a real profile and not
    // only matching errors.
    ASSERT_TRUE(what != "profiled" || expected.has_value()) << expected.error();
    ASSERT_EQ(derived.has_value(), expected.has_value()) << what;
    if (expected) {
      ASSERT_EQ(*derived, *expected) << what;
    } else {
      ASSERT_EQ(derived.error(), expected.error()) << what;
    }
  }
}

// An input that is not word-aligned is copied once; the view then borrows
// nothing from it, and moving the view keeps what it hands out valid.
TEST(PackageView, CopiesAnUnalignedInputOnceAndSurvivesBeingMoved) {
  const auto application = test_support::full_application();
  const auto package = test_support::written(application);
  // Copying one byte into a fresh allocation puts the package one byte past the allocator's
  // alignment, so it cannot be word-aligned.
  std::vector<std::uint8_t> buffer(package.size() + 1);
  std::ranges::copy(package, buffer.begin() + 1);
  const auto input = std::span(buffer).subspan(1);

  auto opened = PackageView::open(input);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  const PackageView view = std::move(*opened);
  // Overwriting the buffer after the move shows that the view no longer needs it.
  std::ranges::fill(buffer, 0xee);
  for (const auto piece : borrowed_pieces(view.application())) {
    // Empty pieces are skipped because lies_within counts them as inside any buffer.
    ASSERT_FALSE(!piece.empty() && lies_within(piece, buffer)) << "a text or byte vector points into the input";
  }
  const auto materialised = view.materialise();
  ASSERT_TRUE(materialised.has_value());
  EXPECT_EQ(*materialised, application);
}

// The rules and the tile image are the same code on borrowed records: a view
// record that breaks a rule fails as the owned one does.
TEST(PackageView, BorrowedRecordsBreakTheRulesAsOwnedOnesDo) {
  Application broken = test_support::full_application();
  // A second copy of the first tile breaks a rule, which validate() reports as an error.
  broken.tiles.push_back(broken.tiles.front());
  const auto bytes = test_support::written(test_support::full_application());
  const auto view = PackageView::open(bytes);
  ASSERT_TRUE(view.has_value());
  ApplicationView broken_view = view->application();
  broken_view.tiles.push_back(broken_view.tiles.front());
  EXPECT_EQ(broken_view.validate().error(), broken.validate().error());
  // The edited copy differs from the view's own records, so editing it left the view as it was.
  EXPECT_NE(broken_view, view->application());
  // Building the image of the repeated tile still succeeds, and both sides build the same one.
  EXPECT_EQ(broken_view.tile_image(broken.tiles.front().physical_tile).value(),
            broken.tile_image(broken.tiles.front().physical_tile).value());
}

TEST(PackageView, DebugTextOfAViewIsThatOfTheOwnedRecords) {
  const auto application = tests::extended_sample();
  const auto bytes = test_support::written(application);
  const auto view = PackageView::open(bytes);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(fmt::format("{}", view->application()), fmt::format("{}", application));
}

}  // namespace
}  // namespace zor
