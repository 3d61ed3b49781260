// Two runs of one small program that a reader can check by hand: in the new
// run tile 1's matmul (kernel "mm") takes 160 cycles instead of 100, the
// counters started 5,000,000 cycles later, and tile 0 runs one operation
// more ("scale", 20 cycles).
//
//   base  tile 0: matmul 100, gather 50, sync 50          ends at 200
//         tile 1: matmul 100, gather 50, sync 50          ends at 200
//   new   tile 0: matmul 100, gather 50, sync 60, scale 20 ends at 230
//         tile 1: matmul 160, gather 50, sync 10          ends at 220
#pragma once

#include <zor/package/model.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zor::test_support {

struct TwoRunStep {
  std::string operation;
  std::string kernel;
  ProfileStepKind kind;
  std::uint32_t cycles;
};

inline TileProfile tile_of_steps(std::uint32_t physical_tile, std::uint32_t first_counter,
                                 const std::vector<TwoRunStep>& steps) {
  TileProfile tile{.physical_tile = physical_tile, .samples = {}};
  std::uint32_t counter = first_counter;
  for (const auto& step : steps) {
    const auto index = static_cast<std::uint32_t>(tile.samples.size());
    tile.samples.push_back(CycleSample{.step = ProfileStep{.local_index = index,
                                                          .phase = 0,
                                                          .epoch = 0,
                                                          .operation = step.operation,
                                                          .kind = step.kind,
                                                          .kernel = step.kernel,
                                                          .metadata = {},
                                                          .exchange_activities = {},
                                                          .exchange_event_cycles = 0},
                                       .start_cycle = counter,
                                       .end_cycle = counter + step.cycles});
    counter += step.cycles;
  }
  return tile;
}

inline std::pair<ProfileReport, ProfileReport> two_runs() {
  using enum ProfileStepKind;
  constexpr std::uint32_t BASE_START = 1000;
  constexpr std::uint32_t NEW_START = 5'001'000;
  ProfileReport base{.clock_hz = 1'000'000,
                     .tiles = {tile_of_steps(0, BASE_START,
                                             {{"matmul", "mm", Compute, 100},
                                              {"gather", "xchg", Exchange, 50},
                                              {"sync", "barrier", Synchronization, 50}}),
                               tile_of_steps(1, BASE_START,
                                             {{"matmul", "mm", Compute, 100},
                                              {"gather", "xchg", Exchange, 50},
                                              {"sync", "barrier", Synchronization, 50}})}};
  ProfileReport next{.clock_hz = 1'000'000,
                     .tiles = {tile_of_steps(0, NEW_START,
                                             {{"matmul", "mm", Compute, 100},
                                              {"gather", "xchg", Exchange, 50},
                                              {"sync", "barrier", Synchronization, 60},
                                              {"scale", "sc", Compute, 20}}),
                               tile_of_steps(1, NEW_START,
                                             {{"matmul", "mm", Compute, 160},
                                              {"gather", "xchg", Exchange, 50},
                                              {"sync", "barrier", Synchronization, 10}})}};
  return {std::move(base), std::move(next)};
}

}  // namespace zor::test_support
