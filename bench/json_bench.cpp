// Growth of the JSON form's decoding with the number of keys and of records.
// Each run also times a floor on the same text, the SIMD JSON parser alone
// building its own document of it, and reports the decode time as a
// multiple of it (floor_ratio): a decoder that scans what it has seen per key would see
// that ratio grow with the size, a linear one keeps it flat.
#include <zor/package/json.hpp>
#include <zor/package/padded_bytes.hpp>

#include <benchmark/benchmark.h>
#include <simdjson.h>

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

// The parser alone, with the padding it reads ahead in.
double floor_seconds(zor::PaddedBytes text) {
  static_assert(zor::BYTE_PADDING >= simdjson::SIMDJSON_PADDING);
  const auto start = std::chrono::steady_clock::now();
  simdjson::dom::parser parser;
  benchmark::DoNotOptimize(parser.parse(text.bytes().data(), text.size(), false).error());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void decode(benchmark::State& state, std::string (*make)(std::int64_t)) {
  const zor::PaddedBuffer text(make(state.range(0)));
  double decode_total = 0;
  double floor_total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto application = zor::application_from_json(text.view());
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
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.view().size()));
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
