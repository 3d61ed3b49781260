/*
 * Builds the packages the benchmarks measure and the helpers around them: `data_heavy` and
 * `record_heavy` fill a `zor::Application` in memory, `written` serialises one into package bytes,
 * and `best_seconds` times a callable. Both builders share `tile_with_data`, and `record_heavy`
 * adds `step` plans plus a counter output laid out tile after tile.
 */
#include "bench_support.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

namespace zor_bench {
namespace {

// One segment at the tile memory base, with entry, command and diagnostic addresses all pointing
// there too.
zor::TileImage tile_with_data(std::uint32_t tile, std::uint32_t data_bytes) {
  std::vector<std::uint8_t> data(data_bytes);
  for (std::uint32_t index = 0; index < data_bytes; ++index) {
    // The tile number shifts the pattern so tiles differ; the product wraps to a byte, e.g. tile
    // 3, index 40 gives 283, stored as 27.
    data[index] = static_cast<std::uint8_t>(index * 7 + tile);
  }
  return zor::TileImage{.physical_tile = tile,
                        .entry_point = zor::TILE_MEMORY_BASE,
                        .command_address = zor::TILE_MEMORY_BASE,
                        .diagnostic_address = zor::TILE_MEMORY_BASE,
                        .segments = {zor::Segment{.address = zor::TILE_MEMORY_BASE,
                                                  .memory_size = data_bytes,
                                                  .data = std::move(data),
                                                  .flags = 0}}};
}

// The index doubles as the step's phase; every step is a Compute step with one metadata entry.
zor::ProfileStep step(std::uint32_t index) {
  return zor::ProfileStep{
      .local_index = index,
      .phase = index,
      .epoch = 0,
      .operation = "operation." + std::to_string(index),
      .kind = zor::ProfileStepKind::Compute,
      .kernel = "kernel",
      .metadata = {zor::ProfileMetadata{.name = "reason", .value = "OperatorKernel"}},
      .exchange_activities = {},
      .exchange_event_cycles = 0,
  };
}

}  // namespace

double best_seconds(const std::function<void()>& operation, int runs) {
  // Starts above any real duration, so the first run always replaces it; with `runs` at zero or
  // below, 1e30 comes back.
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

zor::Application data_heavy(std::uint32_t tiles, std::uint32_t tile_bytes) {
  zor::Application application;
  for (std::uint32_t tile = 0; tile < tiles; ++tile) {
    application.tiles.push_back(tile_with_data(tile, tile_bytes));
  }
  return application;
}

zor::Application record_heavy(std::uint32_t tiles, std::uint32_t steps_per_tile, std::uint32_t bindings) {
  zor::Application application;
  zor::Binding cycles{.name = "profile.cycles", .dtype = "u32", .shape = {}, .slices = {}};
  std::uint64_t cycles_offset = 0;
  for (std::uint32_t tile = 0; tile < tiles; ++tile) {
    application.tiles.push_back(tile_with_data(tile, 64));
    zor::TileProfilePlan plan{.physical_tile = tile, .steps = {}};
    for (std::uint32_t index = 0; index < steps_per_tile; ++index) {
      plan.steps.push_back(step(index));
    }
    application.profile_tiles.push_back(std::move(plan));
    // One u32 counter per step plus one more: 1000 steps give 4 * 1001 = 4004 bytes.
    const std::uint64_t slice_size = 4 * std::uint64_t{steps_per_tile + 1};
    cycles.slices.push_back(zor::RegionSlice{
        .tile = tile, .tile_address = zor::TILE_MEMORY_BASE, .file_offset = cycles_offset, .size = slice_size});
    // Slices sit back to back in the output, so tile 1's starts at 4004 when tile 0 took 4004
    // bytes.
    cycles_offset += slice_size;
  }
  application.outputs.push_back(std::move(cycles));
  // Inputs are spread round-robin over the tiles by `index % tiles`, each an 8-byte slice at file
  // offset 0.
  for (std::uint32_t index = 0; index < bindings; ++index) {
    application.inputs.push_back(zor::Binding{
        .name = "input." + std::to_string(index),
        .dtype = "f16",
        .shape = {1, index},
        .slices = {zor::RegionSlice{
            .tile = index % tiles, .tile_address = zor::TILE_MEMORY_BASE, .file_offset = 0, .size = 8}}});
  }
  return application;
}

std::vector<std::uint8_t> written(const zor::Application& application) {
  std::vector<std::uint8_t> bytes;
  if (auto status = application.write(bytes); !status) {
    fmt::print(stderr, "write failed: {}\n", status.error().description());
    std::exit(1);
  }
  return bytes;
}

}  // namespace zor_bench
