/*
 * Checks Application::validate, rule_failures and validate_host_batch_ends by breaking one part of
 * a known-valid application and comparing the rejection's message, location or detail. loadable
 * builds that application with several items exactly on a limit. Each Case holds a captureless
 * lambda that makes one change, and expect_outcomes applies it to a fresh copy, so cases never
 * combine. Paired faults pin the order of checking: tiles before device configuration, a tile's
 * duplicate check before its own segments, each binding's slices before the next binding's name,
 * and every check of one host call before the next call.
 */
#include <zor/package/validate.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor {
namespace {

// Largest 64-bit value, used so that adding a host offset and a size wraps around.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
// What `outcome` reports for an application that passes every rule.
constexpr std::string_view ACCEPTED = "accepted";

// A compute step whose only varying field is local_index, the field the profile rules here look
// at.
ProfileStep step(std::uint32_t local_index) {
  return ProfileStep{
      .local_index = local_index,
      .phase = 0,
      .epoch = 0,
      .operation = "op",
      .kind = ProfileStepKind::Compute,
      .kernel = "kernel",
      .metadata = {},
      .exchange_activities = {},
      .exchange_event_cycles = 0,
  };
}

// memory_size is the address range the segment takes; data_size only sets how many zero bytes it
// carries. 8 bytes of data in 8 of memory is accepted, 12 in 8 is not.
Segment segment(std::uint32_t address, std::uint32_t memory_size, std::size_t data_size = 0) {
  return Segment{
      .address = address, .memory_size = memory_size, .data = std::vector<std::uint8_t>(data_size), .flags = 0};
}

// Entry, command and diagnostic addresses are all 0, with no segments unless some are given.
TileImage tile(std::uint32_t physical_tile, std::vector<Segment> segments = {}) {
  return TileImage{.physical_tile = physical_tile,
                   .entry_point = 0,
                   .command_address = 0,
                   .diagnostic_address = 0,
                   .segments = std::move(segments)};
}

// Every binding is an f32 of shape {4}; the cases vary only its name and slices.
Binding binding(std::string name, std::vector<RegionSlice> slices = {}) {
  return Binding{.name = std::move(name), .dtype = "f32", .shape = {4}, .slices = std::move(slices)};
}

// file_offset stays 0 for every slice; the cases vary only tile, address and size.
RegionSlice region_slice(std::uint32_t on_tile, std::uint32_t tile_address, std::uint64_t size) {
  return RegionSlice{.tile = on_tile, .tile_address = tile_address, .file_offset = 0, .size = size};
}

HostSlice host_slice(std::uint32_t page, std::uint64_t page_offset, std::uint64_t size) {
  return HostSlice{.page = page, .page_offset = page_offset, .file_offset = 0, .size = size};
}

// The two inputs fill page 0 exactly, as 0..32 and 32..64 of 64 bytes. input_batch_ends {1, 2}
// makes two batches of one slice each, and output_batch_ends {1} makes one batch over the single
// output.
HostCall host_call(std::string name) {
  return HostCall{.name = std::move(name),
                  .command = 7,
                  .phases = 1,
                  .inputs = {host_slice(0, 0, 32), host_slice(0, 32, 32)},
                  .outputs = {host_slice(1, 0, 4)},
                  .invocations = 1,
                  .input_batch_ends = {1, 2},
                  .output_batch_ends = {1}};
}

// A valid application that uses every list, with several items sitting
// exactly on a limit: segments that touch, a slice and a host slice ending at
// the end of their space, a command word in the last four bytes of its page.
Application loadable() {
  Application application;
  // Tile 1's two segments touch at 0x4c100 without overlapping; tile 0 holds 4 bytes of data in 8
  // bytes of memory.
  application.tiles = {
      tile(0, {segment(0x4c000, 8, 4)}),
      tile(1, {segment(0x4c000, 0x100), segment(0x4c100, 0x100, 0x100)}),
  };
  // Offsets are distinct multiples of 4; the same value at several offsets is allowed.
  application.device_config_writes = {DeviceConfigWrite{.offset = 0, .value = 1},
                                      DeviceConfigWrite{.offset = 4, .value = 1},
                                      DeviceConfigWrite{.offset = 8, .value = 1}};
  // Tile 0's steps are numbered by position from 0; tile 1's plan has no steps and still passes.
  application.profile_tiles = {TileProfilePlan{.physical_tile = 0, .steps = {step(0), step(1)}},
                               TileProfilePlan{.physical_tile = 1, .steps = {}}};
  application.debug_symbols = {DebugSymbol{.name = "main", .address = 0}};
  // The region at 0xfffffffe of size 1 ends at 0xffffffff, the last end that fits in 32 bits. A
  // region with NO_PHYSICAL_TILE need not name an existing tile.
  application.debug_regions = {
      DebugRegion{.physical_tile = NO_PHYSICAL_TILE, .address = 0, .size = 16, .name = "shared"},
      DebugRegion{.physical_tile = 1, .address = 0xfffffffe, .size = 1, .name = "top"},
  };
  // This slice is inside the tile memory window but outside tile 0's only segment,
  // 0x4c000..0x4c008, and the application is still accepted.
  application.inputs = {binding("x", {region_slice(0, 0x4c100, 0x100)})};
  // Ends exactly at TILE_MEMORY_END, the top of the window.
  application.outputs = {binding("y", {region_slice(1, TILE_MEMORY_END - 0x100, 0x100)})};
  // A weight with no slices passes.
  application.weights = {binding("w")};
  // The call's inputs use all 64 bytes of page 0, and its output uses 4 of page 1's 16.
  application.host_exchange.pages = {HostPage{.index = 0, .size = 64}, HostPage{.index = 1, .size = 16}};
  // Page 1 is attached twice; repeats are allowed as long as each entry names a page.
  application.host_exchange.attach_order = {1, 0, 1};
  application.host_exchange.command_page = 1;
  // The 4-byte command word at 12..16 fills the end of the 16-byte page 1; offset 13 would overrun
  // it.
  application.host_exchange.command_offset = 12;
  application.host_exchange.calls = {host_call("c")};
  return application;
}

// The message of the rejection, or ACCEPTED. A rejection of another kind
// than Invalid shows as its debug text and so never matches a message.
std::string outcome(const Result<void>& result) {
  if (result) {
    return std::string(ACCEPTED);
  }
  const auto* message = result.error().invalid_message();
  return message == nullptr ? result.error().debug_text() : *message;
}

// One named change to loadable() and the outcome text it must produce. change is a plain function
// pointer, so the lambdas in the tables cannot capture.
struct Case {
  std::string_view name;
  void (*change)(Application&);
  std::string_view expected;
};

// Each case starts from a fresh loadable(), so only its own change is present; SCOPED_TRACE labels
// any failure with the case name.
void expect_outcomes(std::span<const Case> cases) {
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Application application = loadable();
    test_case.change(application);
    EXPECT_EQ(outcome(application.validate()), test_case.expected);
  }
}

TEST(Validate, AcceptsTheMinimalAndTheFullApplication) {
  // minimal has one tile without segments and every other list empty.
  Application minimal;
  minimal.tiles = {tile(0)};
  EXPECT_EQ(outcome(minimal.validate()), ACCEPTED);
  EXPECT_EQ(outcome(loadable().validate()), ACCEPTED);
}

TEST(Validate, TilesAndDeviceConfiguration) {
  // Offsets 2 and 13 are both rejected as not multiples of 4, and a repeated offset is rejected
  // even when its value is the same.
  const Case cases[] = {
      {"no tiles, whatever else is wrong",
       [](Application& a) {
         // The config writes are also made to repeat, yet the missing tiles are what is reported,
         // so the tile rule comes first.
         a.tiles.clear();
         a.device_config_writes.push_back(a.device_config_writes.front());
       },
       "application has no tiles"},
      {"unaligned offset", [](Application& a) { a.device_config_writes[1].offset = 2; },
       "unaligned or duplicate device configuration write"},
      {"odd offset", [](Application& a) { a.device_config_writes[1].offset = 13; },
       "unaligned or duplicate device configuration write"},
      {"repeated offset with an equal value",
       [](Application& a) { a.device_config_writes.push_back(DeviceConfigWrite{.offset = 4, .value = 1}); },
       "unaligned or duplicate device configuration write"},
  };
  expect_outcomes(cases);
}

TEST(Validate, Segments) {
  // The window is 0x4c000..0xe8000, so 0x4c000 + 0x9c000 ends exactly at its top and is accepted.
  // Messages give end as address + memory_size, e.g. 0x4bfff + 8 = 0x4c007 and 0xe7ff9 + 8 =
  // 0xe8001. An end of exactly 2^32 (0xffffffff + 1) counts as overflow. An empty segment at
  // 0xffffffff ends at its own address, so it fails the window check instead. Empty segments
  // inside, or at the start of, another segment are not overlaps.
  const Case cases[] = {
      {"segment filling the window", [](Application& a) { a.tiles[0].segments = {segment(0x4c000, 0x9c000)}; },
       ACCEPTED},
      {"data as long as the memory", [](Application& a) { a.tiles[0].segments = {segment(0x4c000, 8, 8)}; }, ACCEPTED},
      {"empty segment inside another", [](Application& a) { a.tiles[0].segments.push_back(segment(0x4c004, 0)); },
       ACCEPTED},
      {"empty segment at the address of another",
       [](Application& a) { a.tiles[0].segments.push_back(segment(0x4c000, 0)); }, ACCEPTED},
      {"other tiles use the same addresses", [](Application& a) { a.tiles[1].segments = a.tiles[0].segments; },
       ACCEPTED},
      {"below the window", [](Application& a) { a.tiles[0].segments = {segment(0x4bfff, 8)}; },
       "invalid segment on tile 0: address=0x4bfff end=0x4c007 memory_size=8 data_size=0"},
      {"one byte past the window", [](Application& a) { a.tiles[0].segments = {segment(0xe7ff9, 8)}; },
       "invalid segment on tile 0: address=0xe7ff9 end=0xe8001 memory_size=8 data_size=0"},
      {"more data than memory",
       [](Application& a) {
         // Renumbering the tile shows that the message names the physical tile, not its position
         // in the list.
         a.tiles[1].physical_tile = 3;
         a.tiles[1].segments = {segment(0x4c000, 8, 12)};
       },
       "invalid segment on tile 3: address=0x4c000 end=0x4c008 memory_size=8 data_size=12"},
      {"empty segment with data", [](Application& a) { a.tiles[0].segments.push_back(segment(0x4c000, 0, 1)); },
       "invalid segment on tile 0: address=0x4c000 end=0x4c000 memory_size=0 data_size=1"},
      {"end past 32 bits", [](Application& a) { a.tiles[0].segments = {segment(0xfffffff0, 0x20)}; },
       "segment address overflow"},
      {"end exactly 2^32", [](Application& a) { a.tiles[0].segments = {segment(0xffffffff, 1)}; },
       "segment address overflow"},
      {"empty segment at the top address", [](Application& a) { a.tiles[0].segments = {segment(0xffffffff, 0)}; },
       "invalid segment on tile 0: address=0xffffffff end=0xffffffff memory_size=0 data_size=0"},
      {"earliest segment fault wins",
       [](Application& a) {
         // The first segment's window fault is reported ahead of the second segment's overflow.
         a.tiles[0].segments = {segment(0x4b000, 8), segment(0xffffffff, 1)};
       },
       "invalid segment on tile 0: address=0x4b000 end=0x4b008 memory_size=8 data_size=0"},
  };
  expect_outcomes(cases);
}

TEST(Validate, OverlapIsFoundWhateverTheOrderAndReportsSortedNeighbours) {
  // Segments are sorted by start, then by end, and the first overlapping neighbours in that order
  // are reported. Ranges are start..end with the end excluded, so 0x4c000..0x4c101 and
  // 0x4c100..0x4c200 share one byte.
  const Case cases[] = {
      {"one byte of overlap",
       [](Application& a) {
         a.tiles[0].segments = {segment(0x4c000, 0x101), segment(0x4c100, 0x100)};
       },
       "overlapping segments on tile 0: 0x4c000..0x4c101 and 0x4c100..0x4c200"},
      {"same, listed the other way round",
       [](Application& a) {
         // The same pair listed in reverse gives the identical message, because the report follows
         // the sorted order.
         a.tiles[0].segments = {segment(0x4c100, 0x100), segment(0x4c000, 0x101)};
       },
       "overlapping segments on tile 0: 0x4c000..0x4c101 and 0x4c100..0x4c200"},
      {"equal starts sort by end",
       [](Application& a) {
         // With equal starts, the shorter segment sorts first.
         a.tiles[0].segments = {segment(0x4c000, 0x10), segment(0x4c000, 8)};
       },
       "overlapping segments on tile 0: 0x4c000..0x4c008 and 0x4c000..0x4c010"},
      {"overlap hidden behind a touching neighbour",
       [](Application& a) {
         // Sorted, these are 0x4c000..0x4c100, 0x4c100..0x4c310 and 0x4c300..0x4c310. The first
         // pair only touches, so the second pair is reported.
         a.tiles[1].segments = {segment(0x4c300, 0x10), segment(0x4c000, 0x100), segment(0x4c100, 0x210)};
       },
       "overlapping segments on tile 1: 0x4c100..0x4c310 and 0x4c300..0x4c310"},
  };
  expect_outcomes(cases);
}

TEST(Validate, DuplicateTileIsReportedOnlyAfterTheEarlierTilesSegmentsPass) {
  // In the last case the duplicate tile 0 carries a segment at address 0, outside the window, yet
  // the duplicate is what is reported.
  const Case cases[] = {
      {"repeated tile number", [](Application& a) { a.tiles.push_back(tile(1)); }, "duplicate physical tile 1"},
      {"segment fault of the first tile comes first",
       [](Application& a) {
         // Tile 1 at index 1 now overlaps itself, and a second tile 1 follows at index 2. The
         // overlap is reported, so tile 1's segments are checked before the later duplicate is
         // reached.
         a.tiles[1].segments.push_back(segment(0x4c000, 1));
         a.tiles.push_back(tile(1));
       },
       "overlapping segments on tile 1: 0x4c000..0x4c001 and 0x4c000..0x4c100"},
      {"duplicate comes before the duplicate's own segments",
       [](Application& a) { a.tiles.push_back(tile(0, {segment(0, 1)})); }, "duplicate physical tile 0"},
  };
  expect_outcomes(cases);
}

TEST(Validate, ProfilePlansAndDebugMap) {
  // A plan must name an existing tile, at most one plan per tile, with steps numbered 0, 1, 2 by
  // position. Symbols and regions need names. A region also needs a nonzero size, an end within 32
  // bits, and an existing tile unless it is NO_PHYSICAL_TILE; a tile actually numbered
  // NO_PHYSICAL_TILE does not change that.
  const Case cases[] = {
      {"plan for a missing tile", [](Application& a) { a.profile_tiles[1].physical_tile = 2; },
       "invalid tile profile plan"},
      {"second plan for a tile",
       [](Application& a) { a.profile_tiles.push_back(TileProfilePlan{.physical_tile = 0, .steps = {}}); },
       "invalid tile profile plan"},
      {"steps numbered from 1",
       [](Application& a) {
         a.profile_tiles[0].steps = {step(1), step(2)};
       },
       "invalid tile profile plan"},
      {"steps numbered 0, 0",
       [](Application& a) {
         a.profile_tiles[0].steps = {step(0), step(0)};
       },
       "invalid tile profile plan"},
      {"symbol without name", [](Application& a) { a.debug_symbols.push_back(DebugSymbol{.name = "", .address = 0}); },
       "invalid package debug map"},
      {"region without name", [](Application& a) { a.debug_regions[0].name.clear(); }, "invalid package debug map"},
      {"empty region", [](Application& a) { a.debug_regions[0].size = 0; }, "invalid package debug map"},
      {"region ending past 32 bits", [](Application& a) { a.debug_regions[1].address = 0xffffffff; },
       "invalid package debug map"},
      {"region on a missing tile", [](Application& a) { a.debug_regions[1].physical_tile = 2; },
       "invalid package debug map"},
      {"region for no tile while a tile has that number",
       [](Application& a) { a.tiles.push_back(tile(NO_PHYSICAL_TILE)); }, ACCEPTED},
  };
  expect_outcomes(cases);
}

TEST(Validate, Bindings) {
  // Inputs, outputs and weights share one name space, and an empty name prints as nothing after
  // "binding ". A size of 2^32 is too large on its own, and 0xffffffff + 1 overflows the address.
  // 0x101 bytes from TILE_MEMORY_END - 0x100 end one byte past the window.
  const Case cases[] = {
      {"weight named like an input", [](Application& a) { a.weights[0].name = "x"; }, "empty or duplicate binding x"},
      {"empty name on the first binding", [](Application& a) { a.inputs[0].name.clear(); },
       "empty or duplicate binding "},
      {"slice of 2^32 bytes", [](Application& a) { a.inputs[0].slices[0].size = 0x100000000; },
       "binding x slice is too large"},
      {"slice ending past 32 bits", [](Application& a) { a.inputs[0].slices = {region_slice(0, 0xffffffff, 1)}; },
       "binding address overflow"},
      {"slice on a missing tile", [](Application& a) { a.inputs[0].slices[0].tile = 2; },
       "binding x references invalid tile memory"},
      {"slice below the window", [](Application& a) { a.inputs[0].slices = {region_slice(0, 0x4bfff, 1)}; },
       "binding x references invalid tile memory"},
      {"slice one byte past the window", [](Application& a) { a.outputs[0].slices[0].size = 0x101; },
       "binding y references invalid tile memory"},
      {"slices of a binding come before the next name",
       [](Application& a) {
         // Input x gets a bad slice and the output is renamed x. The slice fault is reported, so a
         // binding's slices are checked before a later binding's name.
         a.inputs[0].slices.push_back(region_slice(2, 0x4c000, 1));
         a.outputs[0].name = "x";
       },
       "binding x references invalid tile memory"},
  };
  expect_outcomes(cases);
}

TEST(Validate, HostPagesAndStartupSlot) {
  // Page indexes must be unique even when sizes match, and each attach_order entry must name a
  // page. The last two cases place the command word at 13..17 of a 16-byte page, and at U64_MAX -
  // 3, where adding the word's 4 bytes wraps to 0.
  const Case cases[] = {
      {"repeated page index with an equal size",
       [](Application& a) { a.host_exchange.pages.push_back(a.host_exchange.pages[0]); }, "invalid host page table"},
      {"attach order names a missing page", [](Application& a) { a.host_exchange.attach_order.push_back(2); },
       "invalid host page table"},
      {"empty attach order", [](Application& a) { a.host_exchange.attach_order.clear(); }, ACCEPTED},
      {"without calls the command slot is free",
       [](Application& a) {
         // With no calls, command_page and command_offset go unchecked, even at values that name
         // no page or would overflow.
         a.host_exchange.calls.clear();
         a.host_exchange.command_page = 9;
         a.host_exchange.command_offset = U64_MAX;
       },
       ACCEPTED},
      {"command page missing", [](Application& a) { a.host_exchange.command_page = 9; },
       "invalid host startup protocol"},
      {"command word one byte past its page", [](Application& a) { a.host_exchange.command_offset = 13; },
       "invalid host startup protocol"},
      {"command word end past 64 bits", [](Application& a) { a.host_exchange.command_offset = U64_MAX - 3; },
       "invalid host startup protocol"},
  };
  expect_outcomes(cases);
}

TEST(Validate, HostCalls) {
  // Within one call the order is: invocations, input batch ends, output batch ends, input slices,
  // then output slices, as each pair of faults here shows. In "slice end past 64 bits", 8 +
  // (U64_MAX - 7) wraps to 0 and is still rejected as out of bounds.
  const Case cases[] = {
      {"no invocations comes before the batch ends",
       [](Application& a) {
         a.host_exchange.calls[0].invocations = 0;
         a.host_exchange.calls[0].input_batch_ends.clear();
       },
       "host call c has no invocations"},
      {"input batch ends", [](Application& a) { a.host_exchange.calls[0].input_batch_ends = {1}; },
       "host call c input batches cover 1 of 2 slices"},
      {"output batch ends", [](Application& a) { a.host_exchange.calls[0].output_batch_ends = {2}; },
       "host call c has invalid output batch boundary 2"},
      {"input ends before output ends",
       [](Application& a) {
         a.host_exchange.calls[0].input_batch_ends.clear();
         a.host_exchange.calls[0].output_batch_ends.clear();
       },
       "host call c input batches cover 0 of 2 slices"},
      {"batch ends before slices",
       [](Application& a) {
         a.host_exchange.calls[0].output_batch_ends.clear();
         a.host_exchange.calls[0].inputs[0].page = 9;
       },
       "host call c output batches cover 0 of 1 slices"},
      {"slice on a missing page", [](Application& a) { a.host_exchange.calls[0].outputs[0].page = 9; },
       "host call c references missing page"},
      {"slice one byte past its page", [](Application& a) { a.host_exchange.calls[0].inputs[1].size = 33; },
       "host call c exceeds page bounds"},
      {"slice end past 64 bits",
       [](Application& a) { a.host_exchange.calls[0].outputs[0] = host_slice(1, 8, U64_MAX - 7); },
       "host call c exceeds page bounds"},
      {"inputs come before outputs",
       [](Application& a) {
         a.host_exchange.calls[0].outputs[0].page = 9;
         a.host_exchange.calls[0].inputs[1].size = 33;
       },
       "host call c exceeds page bounds"},
      {"calls in order",
       [](Application& a) {
         // Call d, listed after c, has no invocations, yet c's missing page is reported: each call
         // is checked in full before the next.
         a.host_exchange.calls.push_back(host_call("d"));
         a.host_exchange.calls.back().invocations = 0;
         a.host_exchange.calls.front().outputs[0].page = 9;
       },
       "host call c references missing page"},
  };
  expect_outcomes(cases);
}

// Starting from a valid application, faults are added from the last rule to
// the first; after each one the newest fault is the earliest and must be the
// one reported.
TEST(Validate, EarliestRuleWins) {
  // Since the loop runs backwards, the changes that insert at the front of a list (a tile, a
  // binding) are applied after the changes that index that list. So every lambda's indexes still
  // match the layout of loadable().
  const Case faults[] = {
      {"tiles", [](Application& a) { a.tiles.clear(); }, "application has no tiles"},
      {"config", [](Application& a) { a.device_config_writes[0].offset = 1; },
       "unaligned or duplicate device configuration write"},
      {"duplicate tile", [](Application& a) { a.tiles.insert(a.tiles.begin() + 1, tile(0)); },
       "duplicate physical tile 0"},
      {"segment overflow",
       [](Application& a) { a.tiles[1].segments.insert(a.tiles[1].segments.begin(), segment(0xffffffff, 1)); },
       "segment address overflow"},
      {"segment window", [](Application& a) { a.tiles[1].segments.push_back(segment(0x4b000, 4)); },
       "invalid segment on tile 1: address=0x4b000 end=0x4b004 memory_size=4 data_size=0"},
      {"overlap", [](Application& a) { a.tiles[1].segments.push_back(segment(0x4c0ff, 2)); },
       "overlapping segments on tile 1: 0x4c000..0x4c100 and 0x4c0ff..0x4c101"},
      {"profile plan", [](Application& a) { a.profile_tiles[0].steps[1].local_index = 5; },
       "invalid tile profile plan"},
      {"debug map", [](Application& a) { a.debug_regions[0].size = 0; }, "invalid package debug map"},
      {"binding name", [](Application& a) { a.inputs.insert(a.inputs.begin(), binding("")); },
       "empty or duplicate binding "},
      {"binding too large", [](Application& a) { a.inputs[0].slices[0].size = U64_MAX; },
       "binding x slice is too large"},
      {"page table", [](Application& a) { a.host_exchange.attach_order.push_back(5); }, "invalid host page table"},
      {"startup slot", [](Application& a) { a.host_exchange.command_offset = 13; }, "invalid host startup protocol"},
      {"invocations", [](Application& a) { a.host_exchange.calls[0].invocations = 0; },
       "host call c has no invocations"},
      {"batch ends", [](Application& a) { a.host_exchange.calls[0].input_batch_ends = {0}; },
       "host call c has invalid input batch boundary 0"},
      {"host slice", [](Application& a) { a.host_exchange.calls[0].inputs[0].page = 4; },
       "host call c references missing page"},
  };
  // One application gathers every fault in turn and is not reset between steps.
  Application application = loadable();
  for (auto fault = std::rbegin(faults); fault != std::rend(faults); ++fault) {
    SCOPED_TRACE(fault->name);
    fault->change(application);
    EXPECT_EQ(outcome(application.validate()), fault->expected);
  }

  // All the faults but the first, which hides the tiles' own, are listed
  // together in rule order, the first of them exactly as validate() gives it.
  application = loadable();
  // Stops one short of rend, so the "tiles" fault is never applied.
  for (auto fault = std::rbegin(faults); fault != std::prev(std::rend(faults)); ++fault) {
    fault->change(application);
  }
  // The bound of 100 is above the number of faults here, so none are cut off.
  const auto all = rule_failures(application, 100);
  ASSERT_TRUE(all);
  std::vector<std::string> listed;
  for (const auto& error : all->listed) {
    // Each listed error is wrapped as a failed Result, so outcome gives the text that validate()
    // would give.
    listed.push_back(outcome(std::unexpected(error)));
  }
  std::vector<std::string> expected;
  for (const auto& fault : std::span(faults).subspan(1)) {
    expected.emplace_back(fault.expected);
  }
  // The segment that overlaps meets both of its neighbours.
  expected.insert(expected.begin() + 5, "overlapping segments on tile 1: 0x4c0ff..0x4c101 and 0x4c100..0x4c200");
  EXPECT_EQ(listed, expected);
  // With nothing cut off, total equals the number listed.
  EXPECT_EQ(all->total, expected.size());
  EXPECT_EQ(all->listed.front(), application.validate().error());

  // A bound keeps the first failures and still counts them all.
  const auto first_two = rule_failures(application, 2);
  ASSERT_TRUE(first_two);
  // A bound of 2 lists the first two entries of the full list, while total still counts every
  // failure.
  EXPECT_EQ(first_two->listed, std::vector(all->listed.begin(), all->listed.begin() + 2));
  EXPECT_EQ(first_two->total, all->total);
  // A valid application lists no failures.
  EXPECT_TRUE(rule_failures(loadable(), 20)->listed.empty());
}

// Every failure of every rule, with where it says the fault lies and the
// detail it gives beside its message.
TEST(Validate, EveryFailureSaysWhereAndWhy) {
  // location is a slash path from the application's root to the faulty item or field; detail gives
  // the values that break the rule.
  struct Located {
    std::string_view name;
    void (*change)(Application&);
    std::string_view location;
    std::string_view detail;
  };
  // For a repeat, location names the later item and detail the earlier one, as
  // /device_config_writes/3 against /1 and /host_exchange/pages/2 against /1. In the overlap case
  // the location is /tiles/1/segments/1, which starts lower though listed second. 4294967296 is
  // 2^32, and 0xe7f01 + 0x100 = 0xe8001.
  const Located cases[] = {
      {"no tiles", [](Application& a) { a.tiles.clear(); }, "/tiles", "a package loads at least one tile"},
      {"unaligned config write", [](Application& a) { a.device_config_writes[1].offset = 2; },
       "/device_config_writes/1/offset", "offset 0x2 is not a multiple of 4"},
      {"repeated config write", [](Application& a) { a.device_config_writes.push_back({.offset = 4}); },
       "/device_config_writes/3/offset", "offset 0x4 is also written by /device_config_writes/1"},
      {"repeated tile", [](Application& a) { a.tiles[1].physical_tile = 0; }, "/tiles/1/physical_tile",
       "/tiles/0 has the same physical_tile"},
      {"segment end past 32 bits", [](Application& a) { a.tiles[1].segments[1] = segment(0xfffffff0, 0x20); },
       "/tiles/1/segments/1", "address (0xfffffff0) + memory_size (0x20) does not fit in 32 bits"},
      {"segment below the window", [](Application& a) { a.tiles[0].segments = {segment(0x4bfff, 8)}; },
       "/tiles/0/segments/0", "0x4bfff..0x4c007 is outside the tile memory window 0x4c000..0xe8000"},
      {"segment data longer than its memory", [](Application& a) { a.tiles[0].segments = {segment(0x4c000, 8, 12)}; },
       "/tiles/0/segments/0", "data of 12 bytes is longer than memory_size 8"},
      {"overlap, the later listed segment first",
       [](Application& a) { a.tiles[1].segments = {segment(0x4c100, 0x100), segment(0x4c000, 0x101)}; },
       "/tiles/1/segments/1", "/tiles/1/segments/1 (0x4c000..0x4c101) overlaps /tiles/1/segments/0 (0x4c100..0x4c200)"},
      {"plan on a missing tile", [](Application& a) { a.profile_tiles[1].physical_tile = 5; },
       "/profile_tiles/1/physical_tile", "no tile image has physical_tile 5"},
      {"second plan for a tile", [](Application& a) { a.profile_tiles[1].physical_tile = 0; },
       "/profile_tiles/1/physical_tile", "tile 0 already has the plan /profile_tiles/0"},
      {"step out of order", [](Application& a) { a.profile_tiles[0].steps[1].local_index = 2; },
       "/profile_tiles/0/steps/1/local_index", "local_index 2 at position 1; step i has local_index i"},
      {"unnamed symbol", [](Application& a) { a.debug_symbols[0].name.clear(); }, "/debug_symbols/0/name",
       "the name is empty"},
      {"unnamed region", [](Application& a) { a.debug_regions[0].name.clear(); }, "/debug_regions/0/name",
       "the name is empty"},
      {"empty region", [](Application& a) { a.debug_regions[1].size = 0; }, "/debug_regions/1/size",
       "the size is 0"},
      {"region end past 32 bits", [](Application& a) { a.debug_regions[1].address = 0xffffffff; },
       "/debug_regions/1", "address (0xffffffff) + size (0x1) does not fit in 32 bits"},
      {"region on a missing tile", [](Application& a) { a.debug_regions[1].physical_tile = 5; },
       "/debug_regions/1/physical_tile",
       "no tile image has physical_tile 5, and it is not 0xffffffff (no single tile)"},
      {"weight named like an input", [](Application& a) { a.weights[0].name = "x"; }, "/weights/0/name",
       "/inputs/0 has the same name"},
      {"unnamed output", [](Application& a) { a.outputs[0].name.clear(); }, "/outputs/0/name", "the name is empty"},
      {"slice beyond 32 bits", [](Application& a) { a.inputs[0].slices[0].size = 0x100000000; },
       "/inputs/0/slices/0/size", "size 4294967296 does not fit in 32 bits"},
      {"slice end past 32 bits", [](Application& a) { a.inputs[0].slices[0] = region_slice(0, 0xffffffff, 1); },
       "/inputs/0/slices/0", "tile_address (0xffffffff) + size (0x1) does not fit in 32 bits"},
      {"slice on a missing tile", [](Application& a) { a.outputs[0].slices[0].tile = 5; }, "/outputs/0/slices/0/tile",
       "no tile image has physical_tile 5"},
      {"slice past the window", [](Application& a) { a.outputs[0].slices[0].tile_address = TILE_MEMORY_END - 0xff; },
       "/outputs/0/slices/0", "0xe7f01..0xe8001 is outside the tile memory window 0x4c000..0xe8000"},
      {"repeated page", [](Application& a) { a.host_exchange.pages.push_back({.index = 1, .size = 16}); },
       "/host_exchange/pages/2/index", "/host_exchange/pages/1 has the same index 1"},
      {"attach order names no page", [](Application& a) { a.host_exchange.attach_order[2] = 7; },
       "/host_exchange/attach_order/2", "no host page has index 7"},
      {"command page names no page", [](Application& a) { a.host_exchange.command_page = 7; },
       "/host_exchange/command_page", "no host page has index 7"},
      {"command word past its page", [](Application& a) { a.host_exchange.command_offset = 13; },
       "/host_exchange/command_offset", "the 4-byte command word at offset 13 does not fit in page 1 of 16 bytes"},
      {"call without invocations", [](Application& a) { a.host_exchange.calls[0].invocations = 0; },
       "/host_exchange/calls/0/invocations", "invocations is 0; a call runs at least once"},
      {"batch end that does not rise", [](Application& a) { a.host_exchange.calls[0].input_batch_ends = {1, 1}; },
       "/host_exchange/calls/0/input_batch_ends/1", "boundary 1 does not rise above the previous boundary 1"},
      {"batch end past the slices", [](Application& a) { a.host_exchange.calls[0].output_batch_ends = {2}; },
       "/host_exchange/calls/0/output_batch_ends/0", "boundary 2 is past the 1 output slices"},
      {"batches that stop early", [](Application& a) { a.host_exchange.calls[0].input_batch_ends = {1}; },
       "/host_exchange/calls/0/input_batch_ends", "the last boundary must equal the number of input slices, 2"},
      {"host slice on a missing page", [](Application& a) { a.host_exchange.calls[0].outputs[0].page = 7; },
       "/host_exchange/calls/0/outputs/0/page", "no host page has index 7"},
      {"host slice past its page", [](Application& a) { a.host_exchange.calls[0].inputs[1].size = 33; },
       "/host_exchange/calls/0/inputs/1", "page_offset (32) + size (33) is beyond page 0 of 64 bytes"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Application application = loadable();
    test_case.change(application);
    // Each change breaks exactly one rule, so the one error returned must be that rule's.
    const auto validated = application.validate();
    ASSERT_FALSE(validated.has_value());
    EXPECT_EQ(validated.error().location(), test_case.location);
    EXPECT_EQ(validated.error().detail(), test_case.detail);
  }
}

// Among many bindings, the earliest fault in list order is the one
// reported, whether it is a name or a slice.
TEST(Validate, EarliestBindingFaultAmongMany) {
  struct ManyCase {
    std::string_view name;
    void (*change)(Application&);
    std::string_view location;
    std::string_view detail;
  };
  // For a repeated name, the detail names the earlier binding that holds it. The fault at the
  // lowest list position wins, whether it is an empty name, a repeat or a bad slice, even when the
  // name it repeats belongs to a binding further down.
  const ManyCase cases[] = {
      {"weight repeating a late input", [](Application& a) { a.weights[0].name = "i900"; }, "/weights/0/name",
       "/inputs/900 has the same name"},
      {"two repeats, the earlier listed second",
       [](Application& a) {
         a.inputs[700].name = "i5";
         a.inputs[300].name = "i7";
       },
       "/inputs/300/name", "/inputs/7 has the same name"},
      {"empty name before a repeat",
       [](Application& a) {
         a.inputs[800].name.clear();
         a.inputs[900].name = "i1";
       },
       "/inputs/800/name", "the name is empty"},
      {"repeat before an empty name",
       [](Application& a) {
         a.inputs[800].name = "i1";
         a.inputs[900].name.clear();
       },
       "/inputs/800/name", "/inputs/1 has the same name"},
      {"slice fault before a repeat",
       [](Application& a) {
         a.inputs[400].slices[0].tile = 5;
         a.inputs[600].name = "i2";
       },
       "/inputs/400/slices/0/tile", "no tile image has physical_tile 5"},
      {"repeat before a slice fault",
       [](Application& a) {
         a.inputs[400].name = "i2";
         a.inputs[600].slices[0].tile = 5;
       },
       "/inputs/400/name", "/inputs/2 has the same name"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Application application = loadable();
    application.inputs.clear();
    // Inputs i0..i999 each take 4 bytes at the bottom of tile 0's window, and the ASSERT confirms
    // the list passes before the change.
    for (int index = 0; index < 1000; ++index) {
      application.inputs.push_back(binding("i" + std::to_string(index), {region_slice(0, 0x4c000, 4)}));
    }
    ASSERT_TRUE(application.validate().has_value());
    test_case.change(application);
    const auto validated = application.validate();
    ASSERT_FALSE(validated.has_value());
    EXPECT_EQ(validated.error().location(), test_case.location);
    EXPECT_EQ(validated.error().detail(), test_case.detail);
  }
}

TEST(HostBatchEnds, EndsRiseStrictlyAndCoverEverySlice) {
  struct BatchCase {
    std::vector<std::uint32_t> ends;
    std::size_t slice_count;
    std::string_view expected;
  };
  // ends are cumulative, so {2, 5, 6} over 6 slices makes batches of 2, 3 and 1. A boundary fails
  // if it is 0, does not rise above the one before, or exceeds the slice count, and the first
  // failing boundary is reported ({1, 7, 2} over 2 reports 7). Otherwise the last boundary must
  // equal the slice count. An empty list covers 0 slices, and {0xffffffff} over 0xffffffff passes.
  const BatchCase cases[] = {
      {{}, 0, ACCEPTED},
      {{1}, 1, ACCEPTED},
      {{2, 5, 6}, 6, ACCEPTED},
      {{}, 1, "host call explicit-batches input batches cover 0 of 1 slices"},
      {{1}, 2, "host call explicit-batches input batches cover 1 of 2 slices"},
      {{0}, 3, "host call explicit-batches has invalid input batch boundary 0"},
      {{1, 1}, 2, "host call explicit-batches has invalid input batch boundary 1"},
      {{2, 1}, 2, "host call explicit-batches has invalid input batch boundary 1"},
      {{3}, 2, "host call explicit-batches has invalid input batch boundary 3"},
      {{1}, 0, "host call explicit-batches has invalid input batch boundary 1"},
      {{1, 7, 2}, 2, "host call explicit-batches has invalid input batch boundary 7"},
      {{0xffffffff}, 0xffffffff, ACCEPTED},
  };
  // Messages take the name from call and the side from the label argument, while the ends and
  // slice count checked are the ones passed in.
  const HostCall call = host_call("explicit-batches");
  for (const auto& test_case : cases) {
    SCOPED_TRACE(::testing::PrintToString(test_case.ends) + " over " + std::to_string(test_case.slice_count));
    EXPECT_EQ(outcome(validate_host_batch_ends(call, "input", test_case.ends, test_case.slice_count)),
              test_case.expected);
  }
  // Only the word in the message changes with the label; empty ends over one slice fail the same
  // way.
  EXPECT_EQ(outcome(validate_host_batch_ends(call, "output", {}, 1)),
            "host call explicit-batches output batches cover 0 of 1 slices");
}

}  // namespace
}  // namespace zor
