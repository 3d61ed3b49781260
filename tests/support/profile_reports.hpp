// Small profile reports built from counter values, and a sink that keeps
// what a writer streams, for the tests of profile presentation.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/model.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zor::test_support {

class TextSink final : public ByteSink {
 public:
  [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  std::string text;
};

inline ProfileStep profile_step(std::uint32_t local_index, ProfileStepKind kind, std::string operation,
                                std::string kernel) {
  return ProfileStep{.local_index = local_index,
                     .phase = 0,
                     .epoch = 0,
                     .operation = std::move(operation),
                     .kind = kind,
                     .kernel = std::move(kernel),
                     .metadata = {},
                     .exchange_activities = {},
                     .exchange_event_cycles = 0};
}

// A tile whose adjacent counters bound Compute steps "op0", "op1", ...
inline TileProfile tile_of_counters(std::uint32_t physical_tile, const std::vector<std::uint32_t>& counters) {
  TileProfile tile{.physical_tile = physical_tile, .samples = {}};
  for (std::size_t index = 0; index + 1 < counters.size(); ++index) {
    const auto local_index = static_cast<std::uint32_t>(index);
    tile.samples.push_back(CycleSample{
        .step = profile_step(local_index, ProfileStepKind::Compute, "op" + std::to_string(index), "kernel"),
        .start_cycle = counters[index],
        .end_cycle = counters[index + 1]});
  }
  return tile;
}

// Tiles count - 1 down to 0, each with one Compute step of 100 cycles: tile
// N's operation "opN" in phase N. Every figure ties with its neighbours, so
// the names alone order them.
inline ProfileReport numbered_tiles(std::uint32_t count) {
  ProfileReport report{.clock_hz = 1'000'000, .tiles = {}};
  for (std::uint32_t tile = count; tile-- > 0;) {
    auto made = tile_of_counters(tile, {1000, 1100});
    made.samples[0].step.operation = "op" + std::to_string(tile);
    made.samples[0].step.phase = tile;
    report.tiles.push_back(std::move(made));
  }
  return report;
}

}  // namespace zor::test_support
