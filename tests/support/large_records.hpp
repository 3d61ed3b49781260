// Applications and profile reports large enough that their messages span
// several segments, with tile data of many sizes between the records, so
// that small objects also land in segments that an earlier large one left
// behind.
#pragma once

#include <zor/package/model.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zor::test_support {

// Builds eight tiles at physical numbers 0, 3, …, 21. Each tile gets eight segments, 3000 inputs
// that point into those tiles, 200 profile steps per tile and 500 debug symbols.
inline Application multi_segment_application() {
  Application application;
  // The sizes run from 0 to 150,000 bytes, so some data is empty, some is one byte and some is far
  // larger than the rest.
  constexpr std::uint32_t data_sizes[] = {5, 3000, 70'001, 1, 150'000, 0, 9'000, 8};
  for (std::uint32_t tile = 0; tile < 8; ++tile) {
    TileImage image{.physical_tile = tile * 3,
                    .entry_point = TILE_MEMORY_BASE,
                    .command_address = TILE_MEMORY_BASE + tile,
                    .diagnostic_address = TILE_MEMORY_END - 4,
                    .segments = {}};
    std::uint32_t address = TILE_MEMORY_BASE;
    for (std::uint32_t index = 0; index < std::size(data_sizes); ++index) {
      // The size list is rotated by the tile number, so each tile orders its segments differently.
      // For example, tile 2's first segment takes data_sizes[2], which is 70,001.
      const std::uint32_t size = data_sizes[(index + tile) % std::size(data_sizes)];
      std::vector<std::uint8_t> data(size);
      for (std::uint32_t byte = 0; byte < size; ++byte) {
        // Each byte depends on its offset, tile and segment index, so no two segments share
        // content. The cast keeps only the low eight bits.
        data[byte] = static_cast<std::uint8_t>(byte * 131 + tile * 7 + index);
      }
      // memory_size runs 16 bytes past the data, which leaves a zero-filled tail at the end of
      // each segment.
      image.segments.push_back(
          Segment{.address = address, .memory_size = size + 16, .data = std::move(data), .flags = index});
      // Each segment starts where the previous one's memory ends, so the segments are contiguous
      // and never overlap.
      address += size + 16;
    }
    application.tiles.push_back(std::move(image));
  }
  for (std::uint32_t index = 0; index < 3000; ++index) {
    // Each binding has index % 4 dimensions, all equal to index: input 6 has shape {6, 6}. Its
    // single 4-byte slice starts at the base of tile (index % 8) * 3, which is always one of the
    // tiles built above.
    application.inputs.push_back(Binding{
        .name = "input." + std::to_string(index),
        .dtype = index % 2 == 0 ? "f16" : "u8",
        .shape = std::vector<std::uint32_t>(index % 4, index),
        .slices = {RegionSlice{
            .tile = (index % 8) * 3, .tile_address = TILE_MEMORY_BASE, .file_offset = index, .size = 4}},
    });
  }
  for (std::uint32_t tile = 0; tile < 8; ++tile) {
    TileProfilePlan plan{.physical_tile = tile * 3, .steps = {}};
    for (std::uint32_t index = 0; index < 200; ++index) {
      // phase = index / 3 puts three steps in each phase, and every fifth step has an empty
      // kernel.
      plan.steps.push_back(ProfileStep{.local_index = index,
                                       .phase = index / 3,
                                       .epoch = tile,
                                       .operation = "operation." + std::to_string(index),
                                       .kind = static_cast<ProfileStepKind>(index % 4),
                                       .kernel = index % 5 == 0 ? "" : "kernel",
                                       .metadata = {ProfileMetadata{.name = "reason", .value = "OperatorKernel"}},
                                       .exchange_activities = {},
                                       .exchange_event_cycles = index});
    }
    application.profile_tiles.push_back(std::move(plan));
  }
  for (std::uint32_t index = 0; index < 500; ++index) {
    application.debug_symbols.push_back(DebugSymbol{.name = "symbol." + std::to_string(index), .address = index});
  }
  return application;
}

// Builds sixteen tiles, 0 to 15, each with 300 Exchange samples that have one Send activity
// apiece.
inline ProfileReport multi_segment_profile_report() {
  ProfileReport report{.clock_hz = 1'500'000'000, .tiles = {}};
  for (std::uint32_t tile = 0; tile < 16; ++tile) {
    TileProfile profile{.physical_tile = tile, .samples = {}};
    for (std::uint32_t index = 0; index < 300; ++index) {
      // Each sample spans 7 cycles and they start 10 cycles apart, so sample 3 covers 30 to 37 and
      // a 3-cycle gap separates neighbours. The operation is index % 50 'o' characters.
      profile.samples.push_back(CycleSample{
          .step = ProfileStep{.local_index = index,
                              .phase = index,
                              .epoch = 0,
                              .operation = std::string(index % 50, 'o'),
                              .kind = ProfileStepKind::Exchange,
                              .kernel = "kernel." + std::to_string(tile),
                              .metadata = {},
                              .exchange_activities = {ProfileExchangeActivity{
                                  .kind = ExchangeActivityKind::Send, .start_cycle = index, .end_cycle = index + 1}},
                              .exchange_event_cycles = 3},
          .start_cycle = index * 10,
          .end_cycle = index * 10 + 7});
    }
    report.tiles.push_back(std::move(profile));
  }
  return report;
}

}  // namespace zor::test_support
