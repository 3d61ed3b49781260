/*
 * Tests Application::profile_report and binding_size. profile_report finds the first output
 * binding named "profile.cycles", places it after the bytes of the bindings before it, and reads
 * each planned tile's slice as little-endian 32-bit counters. Adjacent counters are paired into
 * start and end cycles of the plan's steps. The helpers build plans, bindings and buffers, and
 * derive hands the buffer over at an odd address. Refusals are checked by message, location path
 * and detail text, and binding_size is checked on its own cases.
 */
#include <zor/package/debug_text.hpp>
#include <zor/package/model.hpp>
#include <zor/package/profile.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Used to make slice ends that overflow 64 bits, so that sizes saturate.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// The index sets the phase, the metadata value and exchange_event_cycles. Steps of one plan
// therefore differ, and a sample paired with the wrong step fails the equality checks.
ProfileStep step(std::uint32_t index) {
  return ProfileStep{.local_index = index,
                     .phase = index,
                     .epoch = 0,
                     .operation = "operation",
                     .kind = ProfileStepKind::Compute,
                     .kernel = "kernel",
                     .metadata = {ProfileMetadata{.name = "index", .value = std::to_string(index)}},
                     .exchange_activities = {},
                     .exchange_event_cycles = index};
}

// A plan of n steps expects a slice of n + 1 counters, as the refusal "3 steps, so 4 counters of 4
// bytes" shows.
TileProfilePlan plan(std::uint32_t tile, std::uint32_t steps) {
  TileProfilePlan result{.physical_tile = tile, .steps = {}};
  for (std::uint32_t i = 0; i < steps; ++i) {
    result.steps.push_back(step(i));
  }
  return result;
}

// file_offset counts from the binding's base in the output buffer, not from the start of the
// buffer.
RegionSlice slice(std::uint32_t tile, std::uint64_t file_offset, std::uint64_t size) {
  return RegionSlice{.tile = tile, .tile_address = TILE_MEMORY_BASE, .file_offset = file_offset, .size = size};
}

Binding output(std::string name, std::vector<RegionSlice> slices) {
  return Binding{.name = std::move(name), .dtype = "u8", .shape = {}, .slices = std::move(slices)};
}

Binding cycles(std::vector<RegionSlice> slices) { return output("profile.cycles", std::move(slices)); }

// Little-endian words followed by `trailing` filler bytes.
Bytes words(std::initializer_list<std::uint32_t> values, std::size_t trailing = 0) {
  Bytes bytes;
  for (const std::uint32_t value : values) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  // The 0xee bytes lie outside every slice, so they must never turn up in a counter.
  bytes.insert(bytes.end(), trailing, 0xee);
  return bytes;
}

// Puts count filler bytes ahead of rest, standing for the bytes of bindings that come before the
// profile binding.
Bytes filler(std::size_t count, Bytes rest) {
  Bytes bytes(count, 0xee);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// The samples expected from a plan of `counters.size() - 1` steps.
TileProfile profile(std::uint32_t tile, std::vector<std::uint32_t> counters) {
  TileProfile result{.physical_tile = tile, .samples = {}};
  for (std::uint32_t i = 0; i + 1 < counters.size(); ++i) {
    result.samples.push_back(CycleSample{.step = step(i), .start_cycle = counters[i], .end_cycle = counters[i + 1]});
  }
  return result;
}

// An application's profile outputs and plans, and the output buffer of a run.
struct Run {
  std::vector<Binding> outputs;
  std::vector<TileProfilePlan> plans;
  Bytes buffer;
};

// The runtime gives no alignment guarantee, so every run is read from an odd
// address; the sanitizer build reports any misaligned load, and any read past
// the buffer's last byte.
Result<ProfileReport> derive(const Run& run, std::uint64_t clock_hz) {
  Application application;
  application.outputs = run.outputs;
  application.profile_tiles = run.plans;
  // One extra leading byte, then subspan(1), starts the data one byte into the vector's storage
  // while keeping exactly buffer.size() bytes in view.
  Bytes storage(run.buffer.size() + 1);
  std::ranges::copy(run.buffer, storage.begin() + 1);
  return application.profile_report(std::span<const std::uint8_t>(storage).subspan(1), clock_hz);
}

struct DeriveCase {
  std::string name;
  Run run;
  std::uint64_t clock_hz;
  std::vector<TileProfile> expected;
};

TEST(ProfileReport, PairsAdjacentCountersOfEachPlannedTile) {
  // In the plan-order case, tile 9's slice is unplanned and skipped. Tile 4 reads bytes 4..12 (10,
  // 20) and tile 1 reads bytes 12..20 (30, 40). In the last-slice case, tile 5 reads bytes 4..12,
  // giving 2 and 3.
  const std::vector<DeriveCase> cases{
      {"profile binding after another output",
       {{output("data", {slice(0, 0, 16)}), cycles({slice(3, 0, 12)})},
        {plan(3, 2)},
        filler(16, words({100, 250, 400}))},
       1500000000,
       {profile(3, {100, 250, 400})}},
      {"profile binding first, bytes after it ignored",
       {{cycles({slice(3, 0, 12)}), output("data", {slice(0, 0, 16)})}, {plan(3, 2)}, words({100, 250, 400}, 20)},
       1500000000,
       {profile(3, {100, 250, 400})}},
      {"tiles in plan order, slices in any order, unplanned slices ignored",
       {{cycles({slice(9, 0, 4), slice(1, 12, 8), slice(4, 4, 8)})},
        {plan(4, 1), plan(1, 1)},
        words({0, 10, 20, 30, 40})},
       1,
       {profile(4, {10, 20}), profile(1, {30, 40})}},
      {"a plan without steps yields no samples",
       {{cycles({slice(2, 0, 4)})}, {plan(2, 0)}, words({7})},
       0,
       {profile(2, {7})}},
      {"no plans", {{cycles({})}, {}, {}}, 0, {}},
      {"the last slice of a tile wins",
       {{cycles({slice(5, 0, 4), slice(5, 4, 8)})}, {plan(5, 1)}, words({1, 2, 3})},
       1,
       {profile(5, {2, 3})}},
      {"only the first profile binding counts",
       {{cycles({slice(0, 0, 8)}), cycles({slice(0, 8, 8)})}, {plan(0, 1)}, words({1, 2, 3, 4})},
       1,
       {profile(0, {1, 2})}},
      {"counters are little-endian and kept as stored when they wrap",
       {{cycles({slice(0, 0, 12)})}, {plan(0, 2)}, words({0xfffffff0, 0x01020304, 0x00000005})},
       1,
       {profile(0, {0xfffffff0, 0x01020304, 5})}},
  };
  for (const DeriveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = derive(c.run, c.clock_hz);
    ASSERT_TRUE(report.has_value()) << report.error();
    // clock_hz is passed through to the report unchanged, including 0.
    EXPECT_EQ(*report, (ProfileReport{.clock_hz = c.clock_hz, .tiles = c.expected}));
  }
}

struct RefuseCase {
  std::string name;
  Run run;
  std::string message;
  // Where the fault lies, then the sizes involved.
  std::string location;
  std::string detail;
};

// The cases show the order of checks: a size overflow in /outputs/1 is reported even when no
// profile binding follows, so it wins over the missing-binding refusal.
TEST(ProfileReport, RefusesMissingMismatchedAndOutOfRangeCounters) {
  // file_offset + size saturates, so this binding claims 2^64 - 1 bytes.
  const Binding saturated = output("huge", {slice(0, U64_MAX - 7, 16)});
  // Worked sizes: a 3-step plan needs 4 × 4 = 16 bytes, not 12. The short buffer holds 4 + 4 + 3 =
  // 11 bytes, against an end of 4 + 8 = 12. The data binding of the last case ends at SIZE_MAX -
  // 3, so adding 8 leaves the machine word on a 64-bit build.
  const std::vector<RefuseCase> cases{
      {"no profile binding",
       {{output("data", {slice(0, 0, 4)})}, {}, words({1})},
       "application has no cycle profile binding", "/outputs", R"(no output binding is named "profile.cycles")"},
      {"sizes before the profile binding overflow",
       {{saturated, output("data", {slice(0, 0, 1)}), cycles({slice(0, 0, 4)})}, {}, {}},
       "output binding size overflow", "/outputs/1",
       "the bindings before it end at byte 18446744073709551615, it adds 1 bytes"},
      {"size overflow is found before the missing binding",
       {{saturated, output("data", {slice(0, 0, 1)})}, {}, {}},
       "output binding size overflow", "/outputs/1",
       "the bindings before it end at byte 18446744073709551615, it adds 1 bytes"},
      {"no slice for a planned tile",
       {{cycles({slice(2, 0, 8)})}, {plan(2, 1), plan(3, 1)}, words({1, 2})},
       "cycle profile has no slice for tile 3", "/profile_tiles/1", "/outputs/0 has no slice with tile 3"},
      {"slice size does not fit the plan",
       {{cycles({slice(3, 0, 12)})}, {plan(3, 3)}, words({1, 2, 3, 4})},
       "cycle profile slice for tile 3 has size 12, expected 16", "/outputs/0/slices/0/size",
       "the plan of tile 3 has 3 steps, so 4 counters of 4 bytes"},
      {"buffer one byte short",
       {{output("data", {slice(0, 0, 4)}), cycles({slice(0, 0, 8)})}, {plan(0, 1)}, filler(4, words({1}, 3))},
       "profile binding exceeds runtime output", "/outputs/1/slices/0",
       "the counters of tile 0 lie at bytes 4..12 (binding base 4 + file_offset 0), the output buffer holds 11 bytes"},
      {"base plus offset leaves 64 bits",
       {{saturated, cycles({slice(0, 1, 8)})}, {plan(0, 1)}, {}},
       "profile output offset overflow", "/outputs/1/slices/0/file_offset",
       "binding base 18446744073709551615 + file_offset 1 is beyond the address space"},
      {"start plus size leaves the machine word",
       {{output("data", {slice(0, std::numeric_limits<std::size_t>::max() - 3, 0)}), cycles({slice(0, 0, 8)})},
        {plan(0, 1)},
        {}},
       "profile output range overflow", "/outputs/1/slices/0",
       "binding base 18446744073709551612 + file_offset 0 + size 8 is beyond the address space"},
  };
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = derive(c.run, 1);
    // *report is streamed only when the assertion fails, which is when a report did come back.
    ASSERT_FALSE(report.has_value()) << *report;
    // Each refusal must be an invalid-input error with a message; the check stops the case before
    // that message is dereferenced.
    ASSERT_NE(report.error().invalid_message(), nullptr) << report.error();
    EXPECT_EQ(*report.error().invalid_message(), c.message);
    EXPECT_EQ(report.error().location(), c.location);
    EXPECT_EQ(report.error().detail(), c.detail);
  }
}

// The size is the highest file_offset + size over all slices. No slices gives 0, and the 16 and 20
// end is kept although the slice ending at 8 comes later.
TEST(ProfileReport, BindingSizeIsTheHighestSliceEndAndSaturates) {
  const std::vector<std::pair<std::vector<RegionSlice>, std::uint64_t>> cases{
      {{}, 0},
      {{slice(0, 16, 4), slice(1, 0, 8)}, 20},
      {{slice(0, U64_MAX - 1, 1)}, U64_MAX},
      {{slice(0, U64_MAX - 7, 16), slice(0, 0, 4)}, U64_MAX},
  };
  for (const auto& [slices, expected] : cases) {
    EXPECT_EQ(binding_size(output("b", slices)), expected) << ::testing::PrintToString(slices);
  }
}

}  // namespace
}  // namespace zor
