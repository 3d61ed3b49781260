/*
 * Exercises package_warnings, which reports non-fatal findings about an Application as Warning
 * values, each with a kind, a path-like location such as /inputs/0/shape, and a message. Most
 * tests start from clean(), a small two-tile application that validates and draws no warning. They
 * change one thing, then compare the kinds and locations in reported order and look for a piece of
 * one message. Each case also writes the package with test_support::written, reopens it through
 * PackageView::open, and expects identical warnings from the view's application. Overlap reporting
 * is checked against an all-pairs search over random packages, and the cap on listed pairs is
 * traced with 150 coinciding slices.
 */
#include <zor/package/debug_text.hpp>
#include <zor/package/package_view.hpp>
#include <zor/package/warnings.hpp>

#include "support/written.hpp"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zor {
namespace {

using testing::Contains;
using testing::Field;
using testing::HasSubstr;

// Builds a slice of `size` bytes that occupies tile addresses address..address+size on `tile` and
// is read from the file at file_offset; ranges in the expected messages are half-open.
RegionSlice slice(std::uint32_t tile, std::uint32_t address, std::uint64_t file_offset, std::uint64_t size) {
  return RegionSlice{.tile = tile, .tile_address = address, .file_offset = file_offset, .size = size};
}

TileImage tile(std::uint32_t physical_tile) {
  // Every tile gets one segment 0x4c000..0x4c200 (memory_size 0x200, only four data bytes), so the
  // entry point 0x4c000 and the command address 0x4c100 lie inside it and any address from 0x4c200
  // on lies outside it.
  return TileImage{.physical_tile = physical_tile,
                   .entry_point = 0x4c000,
                   .command_address = 0x4c100,
                   .diagnostic_address = 0,
                   .segments = {Segment{.address = 0x4c000, .memory_size = 0x200, .data = {1, 2, 3, 4}}}};
}

TileProfilePlan plan(std::uint32_t physical_tile, std::uint32_t steps) {
  // Step local indices run 0..steps-1; clean() uses two steps per tile, which the messages below
  // pair with three four-byte counters, 12 bytes per tile.
  TileProfilePlan plan{.physical_tile = physical_tile};
  for (std::uint32_t step = 0; step < steps; ++step) {
    plan.steps.push_back(ProfileStep{.local_index = step});
  }
  return plan;
}

// Valid and without anything to warn about: every binding's shape matches
// its bytes, slices do not share memory, names are unique.
Application clean() {
  Application application;
  application.tiles = {tile(0), tile(1)};
  // f32 of shape [2, 2] is 4 elements of 4 bytes, matching the single 16-byte slice
  // 0x4c100..0x4c110 on tile 0.
  application.inputs = {Binding{.name = "x", .dtype = "f32", .shape = {2, 2}, .slices = {slice(0, 0x4c100, 0, 16)}}};
  // The u32 [2, 3] profile output is 24 bytes, split into one 12-byte slice per tile at 0x4c180,
  // each matching its tile's two-step plan; y on tile 1 shares address 0x4c100 with x on tile 0,
  // which is no overlap because the tiles differ.
  application.outputs = {
      Binding{.name = "y", .dtype = "i8", .shape = {4}, .slices = {slice(1, 0x4c100, 0, 4)}},
      Binding{.name = "profile.cycles",
              .dtype = "u32",
              .shape = {2, 3},
              .slices = {slice(0, 0x4c180, 0, 12), slice(1, 0x4c180, 12, 12)}},
  };
  // bf16 [3] is 6 bytes and the scalar f64 is 8 bytes, an empty shape counting as one element;
  // both slices lie inside their tile's segment, so neither reaches uninitialised memory.
  application.weights = {
      Binding{.name = "w", .dtype = "bf16", .shape = {3}, .slices = {slice(0, 0x4c010, 0, 6)}},
      Binding{.name = "scale", .dtype = "f64", .shape = {}, .slices = {slice(1, 0x4c010, 0, 8)}},
  };
  // One two-step plan per tile, matching the one profile slice each tile has above.
  application.profile_tiles = {plan(0, 2), plan(1, 2)};
  application.entry_points = {EntryPoint{.name = "main"}, EntryPoint{.name = "aux"}};
  application.debug_symbols = {DebugSymbol{.name = "a"}, DebugSymbol{.name = "b"}};
  return application;
}

// Keeps only kind and location, so expectations need not spell out whole messages; the order is
// kept because the tests compare it.
std::vector<std::pair<WarningKind, std::string>> kinds_and_locations(const std::vector<Warning>& warnings) {
  std::vector<std::pair<WarningKind, std::string>> found;
  for (const auto& warning : warnings) {
    found.emplace_back(warning.kind, warning.location);
  }
  return found;
}

TEST(Warnings, NoneForACleanApplication) {
  const auto application = clean();
  // The baseline must validate, since every case below expects its change to leave the application
  // valid.
  ASSERT_TRUE(application.validate().has_value());
  const auto warnings = package_warnings(application);
  ASSERT_TRUE(warnings.has_value()) << warnings.error();
  EXPECT_EQ(*warnings, std::vector<Warning>{});
}

struct WarningCase {
  std::string name;
  // Applied to a fresh clean() application per case.
  std::function<void(Application&)> change;
  // Every warning the case expects, in the order package_warnings reports them.
  std::vector<std::pair<WarningKind, std::string>> expected;
  std::string message_part;  // of one of the warnings
};

TEST(Warnings, EachKindAtItsLocationWithoutChangingValidity) {
  using enum WarningKind;
  const std::vector<WarningCase> cases{
      {"unknown dtype",
       [](Application& a) { a.weights[0].dtype = "float99"; },
       {{UnknownDtype, "/weights/0/dtype"}},
       "dtype \"float99\" is not a known element type (f64, f32, f16, bf16, i8"},
      {"shape larger than the slices",
       [](Application& a) {
         // 49 f32 elements are 196 bytes, against the 16 the single slice holds.
         a.inputs[0].shape = {7, 7};
       },
       {{ShapeSizeMismatch, "/inputs/0/shape"}},
       "shape [7, 7] of f32 is 196 bytes, the binding's slices hold 16 bytes"},
      {"scalar without bytes",
       [](Application& a) { a.weights[1].slices.clear(); },
       {{ShapeSizeMismatch, "/weights/1/shape"}},
       "shape [] of f64 is 8 bytes, the binding's slices hold 0 bytes"},
      {"shape beyond 64 bits",
       [](Application& a) {
         // Three extents of 2^32-1, times four bytes, exceed 2^64, so the size is reported as too
         // large rather than wrapped to a smaller number.
         a.inputs[0].shape = {0xffffffff, 0xffffffff, 0xffffffff};
       },
       {{ShapeSizeMismatch, "/inputs/0/shape"}},
       "is more than 2^64 bytes"},
      {"an empty extent holds nothing",
       [](Application& a) {
         // A zero extent makes the product 0 whatever follows, so no overflow is reported even
         // though the later extents alone would pass 2^64.
         a.inputs[0].shape = {0, 0xffffffff, 0xffffffff};
       },
       {{ShapeSizeMismatch, "/inputs/0/shape"}},
       "is 0 bytes"},
      {"entry point below the window",
       [](Application& a) { a.tiles[1].entry_point = 0; },
       {{AddressOutsideTileMemory, "/tiles/1/entry_point"}},
       "entry_point 0x0 of tile 1 is outside the tile memory window 0x4c000..0xe8000"},
      {"command address at the window's end",
       [](Application& a) { a.tiles[0].command_address = TILE_MEMORY_END; },
       {{AddressOutsideTileMemory, "/tiles/0/command_address"}},
       "command_address 0xe8000"},
      {"entry point past every segment",
       [](Application& a) { a.tiles[0].entry_point = 0x4c200; },
       {{AddressOutsideSegments, "/tiles/0/entry_point"}},
       "entry_point 0x4c200 of tile 0 lies in none of its 1 segments"},
      {"a tile without segments",
       [](Application& a) { a.tiles[1].segments.clear(); },
       {{AddressOutsideSegments, "/tiles/1/entry_point"},
        {AddressOutsideSegments, "/tiles/1/command_address"},
        {UninitialisedWeightSlice, "/weights/1/slices/0"}},
       "command_address 0x4c100 of tile 1 lies in none of its 0 segments"},
      {"duplicate entry point names",
       [](Application& a) {
         // Two more copies of "main": each later one is warned at its own index and names the
         // first occurrence, /entry_points/0, which draws no warning itself.
         a.entry_points.push_back(EntryPoint{.name = "main"});
         a.entry_points.push_back(EntryPoint{.name = "main"});
       },
       {{DuplicateEntryPointName, "/entry_points/2/name"}, {DuplicateEntryPointName, "/entry_points/3/name"}},
       "entry point name \"main\" is also the name of /entry_points/0"},
      {"duplicate debug symbol names",
       [](Application& a) { a.debug_symbols[1].name = "a"; },
       {{DuplicateDebugSymbolName, "/debug_symbols/1/name"}},
       "debug symbol name \"a\" is also the name of /debug_symbols/0"},
      {"an output over an input",
       [](Application& a) { a.outputs[0].slices[0] = slice(0, 0x4c10c, 0, 4); },
       {{OverlappingBindingSlices, "/outputs/0/slices/0"}},
       "0x4c10c..0x4c110 of tile 0 overlaps /inputs/0/slices/0 (0x4c100..0x4c110) at 0x4c10c..0x4c110"},
      {"slices of one binding",
       [](Application& a) { a.inputs[0].slices.push_back(slice(0, 0x4c0f0, 16, 0x11)); },
       {{ShapeSizeMismatch, "/inputs/0/shape"}, {OverlappingBindingSlices, "/inputs/0/slices/1"}},
       "0x4c0f0..0x4c101 of tile 0 overlaps /inputs/0/slices/0"},
      {"a slice inside a listed-later one and a third after it",
       [](Application& a) {
         // weights/0 now spans 0x4c100..0x4c120 on tile 0 and covers input x, which is listed
         // before it, so the warning lands on the later-listed weight; its 32 bytes also break the
         // 6-byte bf16 [3] shape.
         a.weights[0].slices[0] = slice(0, 0x4c100, 0, 0x20);
         // The scale weight moves to tile 0 at 0x4c118..0x4c120, overlapping only weights/0, since
         // x ends at 0x4c110.
         a.weights[1].slices[0] = slice(0, 0x4c118, 0, 8);
       },
       {{ShapeSizeMismatch, "/weights/0/shape"},
        {OverlappingBindingSlices, "/weights/0/slices/0"},
        {OverlappingBindingSlices, "/weights/1/slices/0"}},
       "of tile 0 overlaps /weights/0/slices/0"},
      {"every pair of three slices, also one that the middle slice covers",
       [](Application& a) {
         // Slices 0x4d000..0x4d100, 0x4d010..0x4d200 and 0x4d050..0x4d051: the second overlaps the
         // first, and the third overlaps both, so slices/2 gets one warning per earlier slice.
         a.inputs[0].slices = {slice(0, 0x4d000, 0, 0x100), slice(0, 0x4d010, 0x100, 0x1f0),
                               slice(0, 0x4d050, 0x2f0, 1)};
       },
       {{ShapeSizeMismatch, "/inputs/0/shape"},
        {OverlappingBindingSlices, "/inputs/0/slices/1"},
        {OverlappingBindingSlices, "/inputs/0/slices/2"},
        {OverlappingBindingSlices, "/inputs/0/slices/2"}},
       "0x4d050..0x4d051 of tile 0 overlaps /inputs/0/slices/0 (0x4d000..0x4d100) at 0x4d050..0x4d051"},
      {"touching slices and other tiles do not overlap",
       [](Application& a) {
         // y moves to tile 0 at 0x4c110..0x4c114, touching the end of x at 0x4c110 without sharing
         // a byte, so it draws no warning.
         a.outputs[0].slices[0] = slice(0, 0x4c110, 0, 4);
         // The scale weight moves to tile 0 at 0x4c112..0x4c11a, sharing 0x4c112..0x4c114 with y.
         a.weights[1].slices[0] = slice(0, 0x4c112, 0, 8);
       },
       {{OverlappingBindingSlices, "/weights/1/slices/0"}},
       "of tile 0 overlaps /outputs/0/slices/0"},
      {"profile slice of the wrong size",
       [](Application& a) { a.outputs[1].slices[1].size = 8; },
       {{ShapeSizeMismatch, "/outputs/1/shape"}, {ProfileSliceMismatch, "/outputs/1/slices/1/size"}},
       "size 8 does not fit the plan of tile 1: 2 steps need 3 counters of 4 bytes"},
      {"profiled tile without a slice",
       [](Application& a) { a.outputs[1].slices.pop_back(); },
       {{ShapeSizeMismatch, "/outputs/1/shape"}, {ProfileSliceMismatch, "/profile_tiles/1"}},
       "shape [2, 3] of u32 is 24 bytes"},
      {"a weight slice past the segments, not one across touching segments nor an input",
       [](Application& a) {
         // w spans 0x4c1fc..0x4c202 on tile 0, two bytes past the end of its only segment at
         // 0x4c200.
         a.weights[0].slices[0] = slice(0, 0x4c1fc, 0, 6);
         // Tile 1's second segment starts where its first ends, so scale's 0x4c1fc..0x4c204 is
         // covered across the seam and draws nothing.
         a.tiles[1].segments.push_back(Segment{.address = 0x4c200, .memory_size = 0x100});
         a.weights[1].slices[0] = slice(1, 0x4c1fc, 0, 8);
         // The input moves to 0x4d000, beyond every segment of tile 0, and is not expected to draw
         // a warning; only the weight slice is.
         a.inputs[0].slices[0] = slice(0, 0x4d000, 0, 16);
       },
       {{UninitialisedWeightSlice, "/weights/0/slices/0"}},
       "weight slice 0x4c1fc..0x4c202 on tile 0 reaches memory no segment initialises, from 0x4c200"},
      {"the last slice of a tile is the one read",
       [](Application& a) { a.outputs[1].slices.push_back(slice(1, 0x4c1a0, 12, 4)); },
       {{ProfileSliceMismatch, "/outputs/1/slices/2/size"}},
       "size 4 does not fit the plan of tile 1"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto application = clean();
    test.change(application);
    // Each change keeps validate() succeeding, so every warning here concerns a package that
    // validation accepts.
    EXPECT_TRUE(application.validate().has_value());
    const auto warnings = package_warnings(application);
    ASSERT_TRUE(warnings.has_value()) << warnings.error();
    std::vector<std::pair<WarningKind, std::string>> expected = test.expected;
    EXPECT_EQ(kinds_and_locations(*warnings), expected);
    EXPECT_THAT(*warnings, Contains(Field(&Warning::message, HasSubstr(test.message_part))));

    // The same on a view of the written package.
    const auto bytes = test_support::written(application);
    const auto view = PackageView::open(bytes);
    ASSERT_TRUE(view.has_value()) << view.error();
    // Whole Warning values are compared, messages included, so the view read back from bytes must
    // report exactly what the in-memory application did.
    EXPECT_EQ(package_warnings(view->application()), warnings);
  }
}

// Keeps overlap warnings in their reported order and drops the shape and other warnings that the
// random bindings may also draw.
std::vector<Warning> overlap_warnings(const std::vector<Warning>& warnings) {
  std::vector<Warning> overlaps;
  std::ranges::copy_if(warnings, std::back_inserter(overlaps),
                       [](const Warning& warning) { return warning.kind == WarningKind::OverlappingBindingSlices; });
  return overlaps;
}

// Against every pair of slices compared with every other: a few hundred
// small packages whose slices crowd a few dozen bytes of two tiles.
TEST(Warnings, EveryOverlappingPairOfSlicesAsAPlainComparisonOfAllPairsFindsIt) {
  // A fixed seed makes the 300 packages the same on every run.
  std::mt19937_64 random(19);
  // Uniform over 0..bound-1, so bound must be at least 1.
  const auto below = [&](std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random);
  };
  struct Listed {
    std::string path;
    RegionSlice slice;
  };
  // Reference rule: same tile, both non-empty, and the half-open ranges share at least one byte,
  // so slices that only touch do not count.
  const auto overlap = [](const RegionSlice& a, const RegionSlice& b) {
    return a.tile == b.tile && a.size != 0 && b.size != 0 &&
           std::max(a.tile_address, b.tile_address) < std::min(a.tile_address + a.size, b.tile_address + b.size);
  };
  for (int package = 0; package < 300; ++package) {
    SCOPED_TRACE(package);
    Application application = clean();
    std::vector<Listed> listed;  // in the order of inputs, outputs, weights
    for (const auto& [list, bindings] : {std::pair{"inputs", &application.inputs},
                                         std::pair{"outputs", &application.outputs},
                                         std::pair{"weights", &application.weights}}) {
      // Zero to two bindings per list, each given zero to five slices below.
      bindings->resize(below(3));
      for (std::size_t binding = 0; binding < bindings->size(); ++binding) {
        (*bindings)[binding] = Binding{.name = fmt::format("{}{}", list, binding), .dtype = "u8"};
        auto& slices = (*bindings)[binding].slices;
        slices.resize(below(6));
        for (std::size_t position = 0; position < slices.size(); ++position) {
          // Addresses 0x4c000..0x4c02f with sizes 0..16 on two tiles keep each tile's slices
          // within 64 bytes, so overlaps are frequent and zero-size slices occur.
          slices[position] = slice(below(2), 0x4c000 + below(48), 0, below(17));
          listed.push_back({fmt::format("/{}/{}/slices/{}", list, binding, position), slices[position]});
        }
      }
    }
    std::vector<std::pair<std::string, std::string>> expected;  // the later slice's path, the earlier's
    // Pairs come ordered by the later slice, then by the earlier one in listing order;
    // package_warnings must report them in this same order.
    for (std::size_t later = 0; later < listed.size(); ++later) {
      for (std::size_t earlier = 0; earlier < later; ++earlier) {
        if (overlap(listed[later].slice, listed[earlier].slice)) {
          expected.emplace_back(listed[later].path, listed[earlier].path);
        }
      }
    }
    ASSERT_TRUE(application.validate().has_value());
    const auto warnings = package_warnings(application);
    ASSERT_TRUE(warnings.has_value()) << warnings.error();
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& warning : overlap_warnings(*warnings)) {
      // 10 is the length of " overlaps "; the earlier slice's path runs from there up to " (",
      // where its range begins.
      const auto named = warning.message.find(" overlaps ") + 10;
      found.emplace_back(warning.location, warning.message.substr(named, warning.message.find(" (") - named));
    }
    // Vector equality checks that no pair is missed or invented and that the order matches.
    EXPECT_EQ(found, expected);

    const auto bytes = test_support::written(application);
    const auto view = PackageView::open(bytes);
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(package_warnings(view->application()), warnings);
  }
}

// n slices can overlap in n(n-1)/2 pairs: past the limit the rest are
// counted, not listed, so that a small package cannot demand gigabytes.
TEST(Warnings, OverlappingPairsPastTheLimitAreCountedInOneWarning) {
  auto application = clean();
  // 150 slices on the same bytes: slice i overlaps the i before it, so the
  // first 141 bring 9870 pairs and the listing stops within slice 141.
  application.inputs[0].slices.assign(150, slice(1, 0x4d000, 0, 16));
  const auto warnings = package_warnings(application);
  ASSERT_TRUE(warnings.has_value()) << warnings.error();
  const auto overlaps = overlap_warnings(*warnings);
  // LIMIT listed pairs plus one summary warning.
  ASSERT_EQ(overlaps.size(), OVERLAP_WARNING_LIMIT + 1);
  // Slice 141 overlaps slices 0..140; after the 9870 earlier pairs, its first 130 pairs reach
  // 10000, so the last listed pair is slice 141 against slice 129.
  EXPECT_EQ(overlaps[OVERLAP_WARNING_LIMIT - 1].location, "/inputs/0/slices/141");
  EXPECT_THAT(overlaps[OVERLAP_WARNING_LIMIT - 1].message, HasSubstr(" overlaps /inputs/0/slices/129 "));
  EXPECT_EQ(overlaps.back().location, "/inputs/0/slices/141");
  // 150 slices give 150*149/2 = 11175 pairs, and 11175 - 10000 = 1175 go unlisted; the summary is
  // placed at the slice where listing stopped.
  EXPECT_EQ(overlaps.back().message,
            "1175 more pairs of overlapping slices, from this slice on, are not listed (11175 pairs in all, the first "
            "10000 listed)");
}

TEST(Warnings, ValuesThatBreakARuleAreLeftToValidation) {
  auto application = clean();
  // This segment starts at 0xfffffff0 and runs 0x20 bytes, past 2^32.
  application.tiles[0].segments.push_back(Segment{.address = 0xfffffff0, .memory_size = 0x20});
  application.tiles[0].entry_point = 0xfffffff8;
  // This slice starts at 0xffffffff and runs past 2^32, and the next one has a size that does not
  // fit in 32 bits; validate() rejects the application.
  application.inputs[0].slices.push_back(slice(0, 0xffffffff, 16, 8));
  application.inputs[0].slices.push_back(slice(0, 0x4c100, 24, 0x100000000));
  EXPECT_FALSE(application.validate().has_value());
  const auto warnings = package_warnings(application);
  ASSERT_TRUE(warnings.has_value());
  // Only the shape mismatch and the entry point above the window are reported: no overlap, segment
  // or uninitialised-weight warning comes from the out-of-range segment and slices.
  EXPECT_EQ(kinds_and_locations(*warnings), (std::vector<std::pair<WarningKind, std::string>>{
                                                {WarningKind::ShapeSizeMismatch, "/inputs/0/shape"},
                                                {WarningKind::AddressOutsideTileMemory, "/tiles/0/entry_point"}}));
}

TEST(Warnings, KindsHaveStableNames) {
  using enum WarningKind;
  // Each kind's name is pinned exactly, one pair per kind.
  const std::vector<std::pair<WarningKind, std::string_view>> names{
      {UnknownDtype, "unknown-dtype"},
      {ShapeSizeMismatch, "shape-size-mismatch"},
      {AddressOutsideTileMemory, "address-outside-tile-memory"},
      {AddressOutsideSegments, "address-outside-segments"},
      {DuplicateEntryPointName, "duplicate-entry-point-name"},
      {DuplicateDebugSymbolName, "duplicate-debug-symbol-name"},
      {OverlappingBindingSlices, "overlapping-binding-slices"},
      {ProfileSliceMismatch, "profile-slice-mismatch"},
      {UninitialisedWeightSlice, "uninitialised-weight-slice"},
  };
  for (const auto& [kind, name] : names) {
    EXPECT_EQ(warning_name(kind), name);
  }
  // dtype_size gives bytes per element and is case-sensitive: "F32" is unknown, while "f32" is
  // among the types the unknown-dtype message lists.
  EXPECT_EQ(dtype_size("bf16"), 2U);
  EXPECT_EQ(dtype_size("bool"), 1U);
  EXPECT_EQ(dtype_size("F32"), std::nullopt);
}

}  // namespace
}  // namespace zor
