/*
 * Checks three layout helpers over the package model. image_span gives the address range a tile's
 * segments cover. binding_lists exposes the input, output and weight bindings as labelled lists.
 * profile_slices finds the profile output and, for each tile profile plan, the slice holding that
 * tile's counters. Small factory helpers fix every field a test does not assert, so each table row
 * states only what matters, and each row runs under SCOPED_TRACE so a failure names it.
 */
#include <zor/package/layout.hpp>
#include <zor/package/model.hpp>
#include <zor/package/package_view.hpp>

#include "support/written.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zor {
namespace {

// Flags are fixed at zero and data defaults to empty, so a segment is described by its address and
// memory size alone.
Segment segment(std::uint32_t address, std::uint32_t memory_size, std::vector<std::uint8_t> data = {}) {
  return Segment{.address = address, .memory_size = memory_size, .data = std::move(data), .flags = 0};
}

Binding binding(std::string name, std::vector<RegionSlice> slices = {}) {
  return Binding{.name = std::move(name), .dtype = "u32", .shape = {}, .slices = std::move(slices)};
}

// Only the tile number and size vary; every slice sits at the base of tile memory with file offset
// zero, so slices differ only by tile and position.
RegionSlice on_tile(std::uint32_t tile, std::uint64_t size) {
  return RegionSlice{.tile = tile, .tile_address = TILE_MEMORY_BASE, .file_offset = 0, .size = size};
}

TileProfilePlan plan(std::uint32_t tile) { return TileProfilePlan{.physical_tile = tile, .steps = {}}; }

TEST(Layout, ImageSpanRunsFromTheLowestAddressToTheHighestEnd) {
  struct Case {
    std::string name;
    std::vector<Segment> segments;
    std::optional<ImageSpan> span;
  };
  // An empty segment list gives no span, while a segment with zero memory still fixes the start.
  // Ends are 64-bit: in the last row 0xffffffff plus 0xffffffff gives 0x1fffffffe rather than
  // wrapping. In the high-first row the ends are 0x50004 and 0x51000, and the span takes the
  // larger.
  const std::vector<Case> cases{
      {"no segments", {}, std::nullopt},
      {"one segment", {segment(0x4c000, 16, {1, 2})}, ImageSpan{.start = 0x4c000, .end = 0x4c010}},
      // The end is the highest end, not the end of the highest segment.
      {"listed high first, a lower one ending higher",
       {segment(0x50000, 4), segment(0x4c000, 0x5000)},
       ImageSpan{.start = 0x4c000, .end = 0x51000}},
      {"an empty segment sets the start", {segment(0x4c000, 0), segment(0x4d000, 8)},
       ImageSpan{.start = 0x4c000, .end = 0x4d008}},
      {"a lone empty segment", {segment(0x4c000, 0)}, ImageSpan{.start = 0x4c000, .end = 0x4c000}},
      {"data does not count, memory does", {segment(0x4c000, 4, {1, 2, 3, 4, 5, 6})},
       ImageSpan{.start = 0x4c000, .end = 0x4c004}},
      {"outside the tile memory window, not cut", {segment(0x10, 4), segment(TILE_MEMORY_END, 4)},
       ImageSpan{.start = 0x10, .end = std::uint64_t{TILE_MEMORY_END} + 4}},
      {"an end past 32 bits does not wrap", {segment(0xffffffff, 0xffffffff)},
       ImageSpan{.start = 0xffffffff, .end = 0x1fffffffe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the segments differ between rows; the other tile fields stay zero.
    const TileImage tile{.physical_tile = 0, .entry_point = 0, .command_address = 0, .diagnostic_address = 0,
                         .segments = c.segments};
    EXPECT_EQ(image_span(tile), c.span);
  }

  // A view's tile spans what the owned one does.
  Application application;
  application.tiles.push_back(TileImage{.physical_tile = 0, .entry_point = TILE_MEMORY_BASE, .command_address = 0,
                                        .diagnostic_address = 0,
                                        .segments = {segment(0x4d000, 8, {1}), segment(0x4c000, 4, {2})}});
  // The application is written out and read back, so image_span is also checked on the borrowed
  // tile record a PackageView yields. Its segments are listed highest address first and span
  // 0x4c000 to 0x4d000 plus 8.
  const auto bytes = test_support::written(application);
  const auto view = PackageView::read(bytes);
  ASSERT_TRUE(view.has_value()) << view.error();
  EXPECT_EQ(image_span(view->application().tiles.front()), (ImageSpan{.start = 0x4c000, .end = 0x4d008}));
}

TEST(Layout, BindingListsAreInputsOutputsAndWeightsInThatOrder) {
  Application application;
  // Outputs stay empty so the middle entry is shown to be present even when its list holds
  // nothing.
  application.inputs = {binding("a"), binding("b")};
  application.weights = {binding("w")};
  struct Case {
    std::string_view list;
    std::string_view kind;
    const std::vector<Binding>* bindings;
  };
  const std::vector<Case> cases{{"inputs", "input", &application.inputs},
                                {"outputs", "output", &application.outputs},
                                {"weights", "weight", &application.weights}};
  const auto lists = binding_lists(application);
  ASSERT_EQ(lists.size(), cases.size());
  for (std::size_t position = 0; position < cases.size(); ++position) {
    const Case& c = cases[position];
    SCOPED_TRACE(c.list);
    EXPECT_EQ(lists[position].list, c.list);
    EXPECT_EQ(lists[position].kind, c.kind);
    // The lists are the application's own, not copies.
    EXPECT_EQ(lists[position].bindings.data(), c.bindings->data());
    EXPECT_EQ(lists[position].bindings.size(), c.bindings->size());
  }
}

TEST(Layout, ProfileSlicesFindEachPlansCounters) {
  struct Case {
    std::string name;
    std::vector<Binding> outputs;
    std::vector<TileProfilePlan> plans;
    std::optional<std::size_t> position;  // of the profile binding, nothing when there is none
    std::vector<std::optional<std::size_t>> plan_slices;
  };
  // The profile output is found by the name "profile.cycles". For each plan, plan_slices holds the
  // index, within that binding's slices, of the last slice on the plan's tile, or nothing if the
  // tile has none. In the second row tile 1 has slices at 0 and 2, so its entry is 2. Only the
  // first binding of that name is searched, so plan(2) finds no slice even though a later binding
  // has one. Without a profile binding, plan_slices is empty even when plans exist.
  const std::vector<Case> cases{
      {"no outputs", {}, {plan(0)}, std::nullopt, {}},
      {"no output of the name", {binding("result", {on_tile(0, 8)})}, {plan(0)}, std::nullopt, {}},
      {"one slice per plan, in another order",
       {binding("result"), binding("profile.cycles", {on_tile(2, 8), on_tile(1, 4)})},
       {plan(1), plan(2)},
       1,
       {1, 0}},
      {"the last slice on a tile holds its counters",
       {binding("profile.cycles", {on_tile(1, 4), on_tile(3, 4), on_tile(1, 12)})},
       {plan(1), plan(3)},
       0,
       {2, 1}},
      {"a plan on a tile without a slice", {binding("profile.cycles", {on_tile(1, 4)})}, {plan(1), plan(5)}, 0,
       {0, std::nullopt}},
      {"the first output of the name",
       {binding("profile.cycles", {on_tile(1, 4)}), binding("profile.cycles", {on_tile(2, 4)})},
       {plan(2)},
       0,
       {std::nullopt}},
      {"no plans", {binding("profile.cycles", {on_tile(1, 4)})}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Application application;
    application.outputs = c.outputs;
    application.profile_tiles = c.plans;
    const auto found = profile_slices(application);
    ASSERT_TRUE(found.has_value()) << found.error();
    if (c.position) {
      EXPECT_EQ(found->binding, &application.outputs[*c.position]);
      EXPECT_EQ(found->position, *c.position);
    } else {
      EXPECT_EQ(found->binding, nullptr);
      EXPECT_EQ(found->position, application.outputs.size());
    }
    EXPECT_EQ(found->plan_slices, c.plan_slices);
  }
}

}  // namespace
}  // namespace zor
