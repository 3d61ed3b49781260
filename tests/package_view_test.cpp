/*
 * Checks PackageView, which reads a written package and hands out an ApplicationView whose texts
 * and byte vectors point into the package buffer instead of owning copies. A view must validate,
 * materialise back to the application that was written, and format to the same debug text. It must
 * also rebuild the same tile images and errors as the owned model. borrowed_pieces and lies_within
 * test where those spans live: inside the input for an aligned buffer, and outside it after an
 * unaligned input has been opened.
 */
#include "support/full_application.hpp"
#include "support/random_application.hpp"
#include "support/written.hpp"

#include "checks.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/package_view.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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
  // Seeds 0 to 199 add 200 random applications, each rebuilt identically from its seed.
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    applications.emplace_back("seed " + std::to_string(seed), test_support::random_application(seed));
  }
  return applications;
}

bool lies_within(std::span<const std::uint8_t> piece, std::span<const std::uint8_t> buffer) {
  const auto* begin = buffer.data();
  const auto* end = begin + buffer.size();
  // std::less_equal gives a total order over pointers even into unrelated objects, where plain <=
  // on such pointers has no specified result. An empty piece counts as within, since its data
  // pointer need not point anywhere.
  return piece.empty() || (std::less_equal<>{}(begin, piece.data()) &&
                           std::less_equal<>{}(piece.data() + piece.size(), end));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  // Reinterpreting the characters as bytes lets texts and byte vectors be checked by one routine.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every text and byte vector of `view`, for checks of where they lie.
std::vector<std::span<const std::uint8_t>> borrowed_pieces(const ApplicationView& view) {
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

TEST(PackageView, HoldsWhatWasWrittenInPlaceAndRebuildsTheSameTileImages) {
  for (const auto& [what, application] : corpus()) {
    const auto bytes = test_support::written(application);
    const auto view = PackageView::open(bytes);
    ASSERT_TRUE(view.has_value()) << what << ": " << view.error();
    ASSERT_TRUE(view->validate().has_value()) << what << ": " << view->validate().error();
    const auto materialised = view->materialise();
    ASSERT_TRUE(materialised.has_value()) << what;
    ASSERT_EQ(*materialised, application) << what;

    // Any piece outside the written bytes was copied rather than borrowed.
    for (const auto piece : borrowed_pieces(view->application())) {
      ASSERT_TRUE(lies_within(piece, bytes)) << what << ": a text or byte vector was copied";
    }
    // Each tile's image is rebuilt both from the owned application and from the view. Success must
    // match, and so must the bytes or the error.
    for (const auto& tile : application.tiles) {
      const auto expected = application.tile_image(tile.physical_tile);
      const auto image = view->tile_image(tile.physical_tile);
      ASSERT_EQ(image.has_value(), expected.has_value()) << what << ", tile " << tile.physical_tile;
      if (expected) {
        ASSERT_EQ(*image, *expected) << what << ", tile " << tile.physical_tile;
      } else {
        ASSERT_EQ(image.error(), expected.error()) << what << ", tile " << tile.physical_tile;
      }
    }
  }
}

// An input that is not word-aligned is copied once; the view then borrows
// nothing from it, and moving the view keeps what it hands out valid.
TEST(PackageView, CopiesAnUnalignedInputOnceAndSurvivesBeingMoved) {
  const auto application = test_support::full_application();
  const auto package = test_support::written(application);
  // The package is copied one byte into a larger buffer, so the input starts one byte past the
  // vector's start, off word alignment.
  std::vector<std::uint8_t> buffer(package.size() + 1);
  std::ranges::copy(package, buffer.begin() + 1);
  const auto input = std::span(buffer).subspan(1);

  auto opened = PackageView::open(input);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  const PackageView view = std::move(*opened);
  // Overwriting the whole buffer after opening and moving means any span still pointing into it
  // would read 0xee bytes, and materialise would no longer match.
  std::ranges::fill(buffer, 0xee);
  for (const auto piece : borrowed_pieces(view.application())) {
    // Empty pieces are skipped, since lies_within counts them as inside any buffer.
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
  // The same duplicated first tile is added to an owned application and to a copy of a view's
  // records.
  broken.tiles.push_back(broken.tiles.front());
  const auto bytes = test_support::written(test_support::full_application());
  const auto view = PackageView::open(bytes);
  ASSERT_TRUE(view.has_value());
  ApplicationView broken_view = view->application();
  broken_view.tiles.push_back(broken_view.tiles.front());
  EXPECT_EQ(broken_view.validate().error(), broken.validate().error());
  // The copy's extra tile makes it unequal to the view's own application, so appending to the copy
  // left the view unchanged.
  EXPECT_NE(broken_view, view->application());
  // With two tiles of one number, both paths rebuild the same image.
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
