// Speed of profile analysis on a device-sized report (1472 tiles x 1000
// steps), each as a ratio to reading the report file in the same run: the
// derivation from a run's output buffer, the timeline, the summary, the
// trace and the HTML page (the exports streamed into a sink that only counts
// bytes). Exports also report their size as a ratio to the report file. The
// comparison of two runs reads both files and compares them, as
// profile-diff does, as a ratio to reading both.
#include <zor/package/chrome_trace.hpp>
#include <zor/package/package.hpp>
#include <zor/package/profile_compare.hpp>
#include <zor/package/profile_html.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t TILES = 1472;
constexpr std::uint32_t STEPS = 1000;
constexpr std::uint64_t CLOCK_HZ = 1'850'000'000;

// A compiled program's plan: every tile runs the same operations, named the
// way a compiler names them, in a cycle of kinds.
zor::ProfileStep step(std::uint32_t index) {
  static constexpr zor::ProfileStepKind KINDS[] = {zor::ProfileStepKind::Exchange, zor::ProfileStepKind::Compute,
                                                   zor::ProfileStepKind::Compute, zor::ProfileStepKind::Synchronization,
                                                   zor::ProfileStepKind::Idle};
  return zor::ProfileStep{.local_index = index,
                          .phase = index / 50,
                          .epoch = 0,
                          .operation = "layer" + std::to_string(index / 10) + ".op" + std::to_string(index % 10),
                          .kind = KINDS[index % 5],
                          .kernel = "kernel_" + std::to_string(index % 37),
                          .metadata = {},
                          .exchange_activities = {},
                          .exchange_event_cycles = 0};
}

struct Fixture {
  zor::Application application;
  std::vector<std::uint8_t> run_output;
  zor::ProfileReport report;
  std::vector<std::uint8_t> report_file;
  double read_seconds = 0;  // the floor: reading `report_file`
};

// Counters run from near the wrap on every tile, with step lengths that vary
// by tile and step.
Fixture make_fixture() {
  Fixture fixture;
  zor::Binding cycles{.name = "profile.cycles", .dtype = "u32", .shape = {}, .slices = {}};
  for (std::uint32_t tile = 0; tile < TILES; ++tile) {
    zor::TileProfilePlan plan{.physical_tile = tile, .steps = {}};
    std::uint32_t counter = 4'294'000'000U + tile * 7;
    const auto append = [&](std::uint32_t value) {
      for (unsigned shift = 0; shift < 32; shift += 8) {
        fixture.run_output.push_back(static_cast<std::uint8_t>(value >> shift));
      }
    };
    const std::uint64_t offset = fixture.run_output.size();
    append(counter);
    for (std::uint32_t index = 0; index < STEPS; ++index) {
      plan.steps.push_back(step(index));
      counter += 100 + (index * 7919 + tile * 104729) % 5000;
      append(counter);
    }
    cycles.slices.push_back(zor::RegionSlice{
        .tile = tile, .tile_address = zor::TILE_MEMORY_BASE, .file_offset = offset, .size = 4 * (STEPS + 1)});
    fixture.application.profile_tiles.push_back(std::move(plan));
  }
  fixture.application.outputs.push_back(std::move(cycles));
  fixture.report = fixture.application.profile_report(fixture.run_output, CLOCK_HZ).value();
  if (!fixture.report.write(fixture.report_file)) {
    std::abort();
  }
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(zor::ProfileReport::read(fixture.report_file));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = round == 0 ? seconds : std::min(best, seconds);
  }
  fixture.read_seconds = best;
  return fixture;
}

const Fixture& fixture() {
  static const Fixture instance = make_fixture();
  return instance;
}

class CountingSink final : public zor::ByteSink {
 public:
  zor::Result<void> write(std::span<const std::uint8_t> bytes) override {
    size += bytes.size();
    return {};
  }
  std::uint64_t size = 0;
};

// Times `work` per iteration itself, to report it as a multiple of the
// floor.
template <class Work>
void measure(benchmark::State& state, Work work) {
  const auto& data = fixture();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work(data);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_read"] = seconds / static_cast<double>(state.iterations()) / data.read_seconds;
  state.counters["read_ms"] = data.read_seconds * 1e3;
}

void read_report_file(benchmark::State& state) {
  measure(state, [](const Fixture& data) { benchmark::DoNotOptimize(zor::ProfileReport::read(data.report_file)); });
  state.counters["file_MB"] = static_cast<double>(fixture().report_file.size()) / 1e6;
}

void derive_report(benchmark::State& state) {
  measure(state, [](const Fixture& data) {
    benchmark::DoNotOptimize(data.application.profile_report(data.run_output, CLOCK_HZ));
  });
}

void lay_out_timeline(benchmark::State& state) {
  measure(state, [](const Fixture& data) {
    benchmark::DoNotOptimize(zor::profile_timeline(data.report, zor::TimeOrigin::Shared));
  });
}

void summarize(benchmark::State& state) {
  measure(state, [](const Fixture& data) {
    const auto timeline = zor::profile_timeline(data.report, zor::TimeOrigin::Shared);
    benchmark::DoNotOptimize(zor::summarize_profile(data.report, timeline));
  });
}

// An export's bytes as a ratio to the report file's.
void size_counters(benchmark::State& state, std::uint64_t bytes) {
  state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["x_file_size"] = static_cast<double>(bytes) / static_cast<double>(fixture().report_file.size());
}

void chrome_trace(benchmark::State& state) {
  std::uint64_t bytes = 0;
  measure(state, [&](const Fixture& data) {
    CountingSink sink;
    const auto timeline = zor::profile_timeline(data.report, zor::TimeOrigin::Shared);
    benchmark::DoNotOptimize(zor::write_chrome_trace(data.report, timeline, sink));
    bytes = sink.size;
  });
  size_counters(state, bytes);
}

void html_page(benchmark::State& state) {
  std::uint64_t bytes = 0;
  measure(state, [&](const Fixture& data) {
    CountingSink sink;
    const auto timeline = zor::profile_timeline(data.report, zor::TimeOrigin::Shared);
    const auto summary = zor::summarize_profile(data.report, timeline);
    benchmark::DoNotOptimize(zor::write_profile_html(data.report, timeline, summary, zor::ProfileHtmlOptions{}, sink));
    bytes = sink.size;
  });
  size_counters(state, bytes);
}

// Reads both files and compares them, as profile-diff does. Its floor is
// the reading alone, timed in the same iterations with both reports alive,
// as they are in profile-diff: reading one report into memory a previous
// read has just given back costs less than reading two side by side.
void compare_two_runs(benchmark::State& state) {
  const auto& data = fixture();
  double reading = 0;
  double all = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto base = zor::ProfileReport::read(data.report_file);
    const auto next = zor::ProfileReport::read(data.report_file);
    const auto read = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(zor::compare_profiles(*base, *next));
    const auto end = std::chrono::steady_clock::now();
    reading += std::chrono::duration<double>(read - start).count();
    all += std::chrono::duration<double>(end - start).count();
  }
  state.counters["x_read"] = all / static_cast<double>(state.iterations()) / data.read_seconds;
  state.counters["read_both_ms"] = reading / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_read_both"] = all / reading;
}

BENCHMARK(read_report_file)->Unit(benchmark::kMillisecond);
BENCHMARK(derive_report)->Unit(benchmark::kMillisecond);
BENCHMARK(lay_out_timeline)->Unit(benchmark::kMillisecond);
BENCHMARK(summarize)->Unit(benchmark::kMillisecond);
BENCHMARK(chrome_trace)->Unit(benchmark::kMillisecond);
BENCHMARK(html_page)->Unit(benchmark::kMillisecond);
BENCHMARK(compare_two_runs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
