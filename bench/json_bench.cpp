// Growth of zorpkg's JSON decoding with the number of keys and of records.
// Each run also times a floor on the same text, the JSON parser's walk alone
// with a target that keeps nothing, and reports the decode time as a
// multiple of it (floor_ratio): a decoder that scans what it has seen per key would see
// that ratio grow with the size, a linear one keeps it flat.
#include "json_model.hpp"
#include "json_walk.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

// Records with every field: two keys each.
std::string many_keys(std::int64_t records) {
  std::string json = R"({"debug_symbols": [)";
  for (std::int64_t index = 0; index < records; ++index) {
    json += index == 0 ? "" : ",";
    json += R"({"name": "symbol)" + std::to_string(index) + R"(", "address": )" + std::to_string(index) + "}";
  }
  return json + "]}";
}

// Records with no fields at all: the most records per byte.
std::string many_records(std::int64_t records) {
  std::string json = R"({"tiles": [{})";
  for (std::int64_t index = 1; index < records; ++index) {
    json += ",{}";
  }
  return json + "]}";
}

// Takes every event and keeps nothing.
class Discard final : public zorpkg::json_walk::Target {
 public:
  zorpkg::json_walk::Step open(bool /*is_object*/) override { return zorpkg::json_walk::Step::Go; }
  void close() override {}
  zorpkg::json_walk::Step key(const char* /*key*/) override { return zorpkg::json_walk::Step::Go; }
  zorpkg::json_walk::Step scalar(std::string_view /*token*/) override { return zorpkg::json_walk::Step::Go; }
};

// The parser alone, as fast as the text can be traversed.
double floor_seconds(std::string_view text) {
  const auto start = std::chrono::steady_clock::now();
  Discard discard;
  benchmark::DoNotOptimize(zorpkg::json_walk::walk(text, text.size() + zorpkg::JSON_TEXT_PADDING, discard));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void decode(benchmark::State& state, std::string (*make)(std::int64_t)) {
  const std::string padded = make(state.range(0)) + std::string(zorpkg::JSON_TEXT_PADDING, ' ');
  const std::string_view text = std::string_view(padded).substr(0, padded.size() - zorpkg::JSON_TEXT_PADDING);
  double decode_total = 0;
  double floor_total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto application = zorpkg::application_from_padded_json(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    decode_total += seconds;
    if (!application) {
      state.SkipWithError("the benchmark's JSON was refused");
      return;
    }
    benchmark::DoNotOptimize(application);
    floor_total += floor_seconds(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
  state.counters["floor_ratio"] = decode_total / floor_total;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
}

void decode_many_keys(benchmark::State& state) { decode(state, many_keys); }
void decode_many_records(benchmark::State& state) { decode(state, many_records); }

}  // namespace

// Manual time: the decode alone, without the floor measured beside it.
BENCHMARK(decode_many_keys)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(decode_many_records)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
