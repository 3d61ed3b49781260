/*
 * Builds random but valid Applications for property tests by drawing every field through a Draw
 * wrapped around a Choices source. The Choices overload draws the compiler version and 1 to 4
 * distinct tile ids first, then each tile's segments. It goes on to the inputs, outputs and
 * weights (which share one name counter), the host exchange, entry points, device config writes,
 * profile plans, debug symbols and debug regions. The tile ids are passed on to the bindings,
 * profile plans and debug regions, so those refer only to tiles that exist. The helpers draw in
 * one fixed sequence, and the seed overload only wraps a SeededChoices around that path.
 */
#include "support/random_application.hpp"

#include "support/choices.hpp"

#include <algorithm>
#include <concepts>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace zor::test_support {
namespace {

// `count` distinct values of `draw.number<T>()` passed through `shape`. A
// source that keeps repeating itself (a fuzzer's input, once used up) gets
// the smallest values not taken yet instead.
template <std::unsigned_integral T, class Shape = std::identity>
std::vector<T> distinct(Draw& draw, std::size_t count, Shape shape = {}) {
  // After 64 repeated values the source is no longer asked and values are counted up from
  // `fallback`, so the loop ends even when every draw returns the same number.
  constexpr unsigned REPEATS_TOLERATED = 64;
  std::vector<T> values;
  std::set<T> seen;
  unsigned repeats = 0;
  // Kept across iterations, so each fallback search resumes where the previous one stopped instead
  // of rescanning from 0.
  T fallback = 0;
  while (values.size() < count) {
    T value = 0;
    if (repeats < REPEATS_TOLERATED) {
      // `shape` is applied before the duplicate check, so values are distinct after shaping: with
      // `value & ~3U`, the draws 5 and 6 both give 4 and count as one.
      value = shape(draw.number<T>());
    } else {
      // Skips fallbacks whose shaped value is taken; with the mask `~3U`, fallbacks 0 to 3 all
      // shape to 0, so once 0 is used the search stops at 4.
      while (seen.contains(shape(fallback))) {
        ++fallback;
      }
      value = shape(fallback);
    }
    // A fallback value is never in `seen`, so after the switch every iteration adds one value.
    if (seen.insert(value).second) {
      values.push_back(value);
    } else {
      // Counts repeats over the whole call, not in a row, so 64 scattered duplicates also end the
      // drawing.
      ++repeats;
    }
  }
  return values;
}

// Segments laid out upwards through the window, touching or with gaps, some
// of size 0, the last possibly ending exactly at the window's end; listed in
// random order.
std::vector<Segment> segments(Draw& draw) {
  std::vector<Segment> result;
  // The cursor only moves upwards and each segment starts at or after the end of the previous one,
  // so segments never overlap before the shuffle.
  std::uint32_t cursor = TILE_MEMORY_BASE;
  const std::size_t count = draw.count(4);
  for (std::size_t i = 0; i < count; ++i) {
    if (draw.chance(50)) {
      // The gap is capped at 0x1000 and at the room left, so the cursor never passes
      // TILE_MEMORY_END; a gap of 0 makes the segment touch the previous one.
      cursor += draw.between(0U, std::min(0x1000U, TILE_MEMORY_END - cursor));
    }
    // Zero once an earlier segment reached the window's end, which forces every later segment to
    // size 0.
    const std::uint32_t room = TILE_MEMORY_END - cursor;
    std::uint32_t memory_size = 0;
    // 15% of segments fill the window to its end; of the rest, 15% fail the next test and keep
    // size 0, and the others get up to 0x100 bytes.
    if (draw.chance(15)) {
      memory_size = room;
    } else if (!draw.chance(15)) {
      memory_size = draw.between(0U, std::min(room, 0x100U));
    }
    // Data is at most 16 bytes and never longer than memory_size, so a size-0 segment carries no
    // data.
    result.push_back(Segment{.address = cursor,
                             .memory_size = memory_size,
                             .data = draw.bytes(std::min<std::size_t>(memory_size, 16)),
                             .flags = draw.number<std::uint32_t>()});
    // Moves the cursor to the segment's end, so the next segment can start exactly there.
    cursor += memory_size;
  }
  // Shuffled only after layout, so the list is not ordered by address while the addresses still
  // come from the upward walk.
  draw.shuffle(result);
  return result;
}

// Phase, epoch and cycles are free 32-bit draws; the kind is drawn as 0 to 3 and cast, and
// metadata and exchange activities get up to two entries each.
ProfileStep profile_step(Draw& draw, std::uint32_t local_index) {
  ProfileStep step{
      .local_index = local_index,
      .phase = draw.number<std::uint32_t>(),
      .epoch = draw.number<std::uint32_t>(),
      .operation = draw.text(),
      .kind = static_cast<ProfileStepKind>(draw.between(0U, 3U)),
      .kernel = draw.text(),
      .metadata = {},
      .exchange_activities = {},
      .exchange_event_cycles = draw.number<std::uint32_t>(),
  };
  // The counter only counts down the draws and is never read.
  for (std::size_t i = draw.count(2); i > 0; --i) {
    step.metadata.push_back(ProfileMetadata{.name = draw.text(), .value = draw.text()});
  }
  for (std::size_t i = draw.count(2); i > 0; --i) {
    step.exchange_activities.push_back(
        ProfileExchangeActivity{.kind = static_cast<ExchangeActivityKind>(draw.between(0U, 2U)),
                                .start_cycle = draw.number<std::uint32_t>(),
                                .end_cycle = draw.number<std::uint32_t>()});
  }
  return step;
}

// Takes the ids by value so that shuffling changes only this copy, not the caller's tile order.
std::vector<TileProfilePlan> profile_plans(Draw& draw, std::vector<std::uint32_t> tile_ids) {
  std::vector<TileProfilePlan> plans;
  draw.shuffle(tile_ids);
  for (const auto tile : tile_ids) {
    // About 40% of tiles get a plan; the others are skipped, so the list can be empty.
    if (!draw.chance(40)) {
      continue;
    }
    TileProfilePlan plan{.physical_tile = tile, .steps = {}};
    // Steps are numbered 0, 1, 2 in order within each plan, whatever the shuffled order of the
    // tiles.
    const auto steps = static_cast<std::uint32_t>(draw.count(3));
    for (std::uint32_t i = 0; i < steps; ++i) {
      plan.steps.push_back(profile_step(draw, i));
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

// Bindings with names unique across all calls: the letters of `text` never
// include the dot, so the number after the last dot tells names apart.
std::vector<Binding> bindings(Draw& draw, const std::vector<std::uint32_t>& tile_ids, std::size_t& named) {
  // `named` is shared by the three calls for inputs, outputs and weights: if inputs take ".0" and
  // ".1", outputs start at ".2".
  std::vector<Binding> result(draw.count(3));
  for (auto& binding : result) {
    // The post-increment gives each binding the next number before the counter moves on.
    binding.name = draw.text() + "." + std::to_string(named++);
    binding.dtype = draw.text();
    for (std::size_t i = draw.count(3); i > 0; --i) {
      binding.shape.push_back(draw.number<std::uint32_t>());
    }
    for (std::size_t i = draw.count(3); i > 0; --i) {
      // A size of the whole tile memory (10%) leaves TILE_MEMORY_BASE as the only address;
      // otherwise the address is drawn so that address + size never passes TILE_MEMORY_END.
      const std::uint32_t size = draw.chance(10) ? TILE_MEMORY_SIZE : draw.between(0U, 0x400U);
      binding.slices.push_back(RegionSlice{.tile = draw.pick(tile_ids),
                                           .tile_address = draw.between(TILE_MEMORY_BASE, TILE_MEMORY_END - size),
                                           .file_offset = draw.number<std::uint64_t>(),
                                           .size = size});
    }
  }
  return result;
}

// Batch ends over `count` slices: rising, the last equal to `count`.
std::vector<std::uint32_t> batch_ends(Draw& draw, std::size_t count) {
  // For count 3 the candidates 1 and 2 each go in with a 40% chance, so the result is {3}, {1, 3},
  // {2, 3} or {1, 2, 3}.
  std::vector<std::uint32_t> ends;
  for (std::size_t end = 1; end < count; ++end) {
    if (draw.chance(40)) {
      ends.push_back(static_cast<std::uint32_t>(end));
    }
  }
  // With no slices there are no batches, so the list stays empty instead of holding a 0.
  if (count > 0) {
    ends.push_back(static_cast<std::uint32_t>(count));
  }
  return ends;
}

// `pages` must not be empty, because pick draws from it; host_exchange calls this only after its
// empty-pages return.
std::vector<HostSlice> host_slices(Draw& draw, const std::vector<HostPage>& pages) {
  std::vector<HostSlice> slices(draw.count(4));
  for (auto& slice : slices) {
    // Slices may repeat a page and may overlap each other.
    const auto& page = draw.pick(pages);
    slice.page = page.index;
    // 20% of slices take the whole page; the rest take at most 64 bytes, and a page of size 0
    // gives a slice of size 0.
    slice.size = draw.chance(20) ? page.size : draw.between<std::uint64_t>(0, std::min<std::uint64_t>(page.size, 64));
    // The offset is drawn so that the slice ends inside the page: for a page of 100 bytes and a
    // slice of 30, the offset lies between 0 and 70.
    slice.page_offset = draw.between<std::uint64_t>(0, page.size - slice.size);
    slice.file_offset = draw.number<std::uint64_t>();
  }
  return slices;
}

// The early returns leave attach order and calls empty, and command page and offset keep their
// free draws.
HostExchange host_exchange(Draw& draw) {
  HostExchange host;
  host.startup_mark = draw.number<std::uint32_t>();
  host.command_page = draw.number<std::uint32_t>();
  host.command_offset = draw.number<std::uint64_t>();
  // Page indexes are distinct; sizes are free 64-bit draws and may be 0.
  for (const auto index : distinct<std::uint32_t>(draw, draw.count(4))) {
    host.pages.push_back(HostPage{.index = index, .size = draw.number<std::uint64_t>()});
  }
  if (host.pages.empty()) {
    return host;
  }
  for (std::size_t i = draw.count(4); i > 0; --i) {
    host.attach_order.push_back(draw.pick(host.pages).index);
  }
  std::vector<HostPage> command_pages;
  // Only pages of at least 4 bytes can hold the command, and the offset is drawn in 0..size-4 so
  // the 4 bytes fit.
  std::ranges::copy_if(host.pages, std::back_inserter(command_pages), [](const HostPage& page) { return page.size >= 4; });
  if (command_pages.empty()) {
    return host;
  }
  const auto& command_page = draw.pick(command_pages);
  host.command_page = command_page.index;
  host.command_offset = draw.between<std::uint64_t>(0, command_page.size - 4);
  for (std::size_t i = draw.count(3); i > 0; --i) {
    HostCall call{
        .name = draw.text(),
        .command = draw.number<std::uint32_t>(),
        .phases = draw.number<std::uint32_t>(),
        .inputs = host_slices(draw, host.pages),
        .outputs = host_slices(draw, host.pages),
        .invocations = std::max(draw.number<std::uint32_t>(), 1U),
        .input_batch_ends = {},
        .output_batch_ends = {},
    };
    // Drawn after the slices so that each list of batch ends closes exactly at its slice count.
    call.input_batch_ends = batch_ends(draw, call.inputs.size());
    call.output_batch_ends = batch_ends(draw, call.outputs.size());
    host.calls.push_back(std::move(call));
  }
  return host;
}

}  // namespace

Application random_application(std::uint64_t seed) {
  // The seeded source feeds the same path as any other Choices.
  SeededChoices choices(seed);
  return random_application(choices);
}

Application random_application(Choices& choices) {
  Draw draw(choices);
  Application application;
  application.compiler_version = draw.text();

  // At least one tile id, so every later pick from tile_ids has a choice.
  const auto tile_ids = distinct<std::uint32_t>(draw, draw.between<std::size_t>(1, 4));
  for (const auto tile : tile_ids) {
    application.tiles.push_back(TileImage{.physical_tile = tile,
                                          .entry_point = draw.number<std::uint32_t>(),
                                          .command_address = draw.number<std::uint32_t>(),
                                          .diagnostic_address = draw.number<std::uint32_t>(),
                                          .segments = segments(draw)});
  }

  // Shared by the three binding lists so that names stay unique across inputs, outputs and
  // weights.
  std::size_t named = 0;
  application.inputs = bindings(draw, tile_ids, named);
  application.outputs = bindings(draw, tile_ids, named);
  application.weights = bindings(draw, tile_ids, named);
  application.host_exchange = host_exchange(draw);

  for (std::size_t i = draw.count(3); i > 0; --i) {
    application.entry_points.push_back(EntryPoint{.name = draw.text(),
                                                  .command = draw.number<std::uint32_t>(),
                                                  .external_syncs = draw.number<std::uint32_t>()});
  }
  // The mask clears the low two bits, so every offset is a multiple of 4, and the offsets are
  // distinct after masking.
  const auto offsets = distinct<std::uint32_t>(draw, draw.count(4), [](std::uint32_t value) { return value & ~3U; });
  for (const auto offset : offsets) {
    application.device_config_writes.push_back(DeviceConfigWrite{.offset = offset, .value = draw.number<std::uint32_t>()});
  }
  // Gets a copy of the ids, which it shuffles, so tile order stays as drawn.
  application.profile_tiles = profile_plans(draw, tile_ids);

  for (std::size_t i = draw.count(3); i > 0; --i) {
    // The suffix means no symbol name is ever empty.
    application.debug_symbols.push_back(DebugSymbol{.name = draw.text() + "s", .address = draw.number<std::uint32_t>()});
  }
  for (std::size_t i = draw.count(3); i > 0; --i) {
    // Size is at least 1.
    const auto size = std::max(draw.number<std::uint32_t>(), 1U);
    // 30% of regions belong to no tile. 20% end exactly at the top of the 32-bit space: for size
    // 0x10 the address is 0xffffffef. The others start low enough that address + size never wraps.
    application.debug_regions.push_back(
        DebugRegion{.physical_tile = draw.chance(30) ? NO_PHYSICAL_TILE : draw.pick(tile_ids),
                    .address = draw.chance(20) ? std::numeric_limits<std::uint32_t>::max() - size
                                               : draw.between(0U, std::numeric_limits<std::uint32_t>::max() - size),
                    .size = size,
                    .name = draw.text() + "r"});
  }
  return application;
}

}  // namespace zor::test_support
