// What the benchmarks share: timing, and the packages they measure.
#pragma once

#include <zor/package/model.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace zor_bench {

inline constexpr int RUNS = 5;

// Keeps a result alive so that the compiler cannot drop the work.
template <class Value>
void keep(const Value& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

// Best time in seconds of `runs` calls of `operation`.
double best_seconds(const std::function<void()>& operation, int runs = RUNS);

// The data-heavy package: `tiles` tiles, each with one segment of
// `tile_bytes` bytes of data.
zor::Application data_heavy(std::uint32_t tiles, std::uint32_t tile_bytes);

// `tiles` tiles of 64 bytes, each with a plan of `steps_per_tile` steps
// whose counters an output binding "profile.cycles" holds, and `bindings`
// input bindings.
zor::Application record_heavy(std::uint32_t tiles, std::uint32_t steps_per_tile, std::uint32_t bindings);

// The package file of `application`; a failure ends the program.
std::vector<std::uint8_t> written(const zor::Application& application);

}  // namespace zor_bench
