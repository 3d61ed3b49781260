/*
 * Builds random property-test cases: an application, a run's output buffer, a clock rate, a freely
 * made profile report and a pick value, all drawn from one Choices stream. Most cases start from
 * the base random_application and then reshape it. The steps rename records with hostile texts,
 * add a tile whose segments hold byte fields of favoured sizes, and add bindings gathered from
 * that tile and a profile plan for it. They may also add many tiles, add edge-valued records, and
 * write a profiled run output. The order matters: the run output and the free report are derived
 * from the outputs and profile plans present when they are made, so they come last. Numbers are
 * drawn at the edges of their ranges half the time, so that wrap-around and overflow paths get
 * exercised.
 */
#include "property_case.hpp"

#include "support/random_application.hpp"

#include <zor/package/profile.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zor::property {
namespace {

using test_support::Draw;

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
// 2^31, half of the 32-bit range; the counter steps use it for distances that wrap around modulo
// 2^32.
constexpr std::uint32_t HALF_RANGE = 0x80000000;

// Values at 0 and around 2^31 and the top of the 32-bit range.
constexpr std::array<std::uint32_t, 7> EDGE32{0, 1, 2, HALF_RANGE - 1, HALF_RANGE, U32_MAX - 1, U32_MAX};
// Values at the 2^32 boundary, at 2^63, and at the top of the 64-bit range, plus the 32-bit ones.
constexpr std::array<std::uint64_t, 9> EDGE64{
    0, 1, HALF_RANGE, U32_MAX, std::uint64_t{U32_MAX} + 1, U64_MAX / 2, U64_MAX / 2 + 1, U64_MAX - 1, U64_MAX};

// Texts that text outputs must escape and JSON must carry unchanged:
// quotes, backslashes, NUL, C0 controls, line breaks, escape sequences, DEL,
// the C1 controls NEL and CSI, the line and paragraph separators, a byte
// order mark, the last code point, JSON pointer characters.
const std::array<std::string_view, 19> HOSTILE{
    "quo\"te",
    "back\\slash",
    std::string_view("nul\0inside", 10),
    "\x01\x02\x1f",
    "line\nbreak",
    "carriage\rreturn",
    "esc\x1b[31mred",
    "del\x7f",
    "nel\xc2\x85next",
    "csi\xc2\x9b"
    "2J",
    "line\xe2\x80\xa8separator",
    "para\xe2\x80\xa9separator",
    "\xef\xbb\xbf"
    "bom",
    "\xf4\x8f\xbf\xbf",
    "tab\tand space",
    "a/b~0~1",
    "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80",
    // Sequences across the ends of the words in which readers check ASCII
    // at once.
    "kernel:\xc3\xa9-relu-tile-9x\xf0\x9f\x98\x80z",
    "",
};

// Sizes of byte fields below the large ones, and the large ones.
const std::vector<std::size_t>& small_sizes() {
  // Every size from 0 to 40 bytes, then the neighbours of 48 and 64.
  static const std::vector<std::size_t> sizes = [] {
    std::vector<std::size_t> all;
    for (std::size_t size = 0; size <= 40; ++size) {
      all.push_back(size);
    }
    for (const std::size_t size : {47U, 48U, 49U, 63U, 64U, 65U}) {
      all.push_back(size);
    }
    return all;
  }();
  return sizes;
}

// The neighbours of 4 KiB, 8 KiB, 32 KiB and 64 KiB.
constexpr std::array<std::size_t, 12> LARGE_SIZES{4095,  4096,  4097,  8191,  8192,  8193,
                                                  32767, 32768, 32769, 65535, 65536, 65537};

template <std::unsigned_integral T>
T edge_number(Draw& draw) {
  // Half the time a number drawn over the whole type; otherwise an edge value, taken from EDGE32
  // for 4-byte types and from EDGE64 for any others.
  if (draw.chance(50)) {
    return draw.number<T>();
  }
  if constexpr (sizeof(T) == sizeof(std::uint32_t)) {
    return draw.pick(EDGE32);
  } else {
    return draw.pick(EDGE64);
  }
}

// Half the time one of the hostile texts, otherwise whatever draw.text gives, which may be empty.
std::string text(Draw& draw) { return draw.chance(50) ? std::string(draw.pick(HOSTILE)) : draw.text(); }

std::string non_empty_text(Draw& draw) {
  auto result = text(draw);
  // An empty draw becomes "x"; rename and add_edge_records use this for debug symbol and region
  // names.
  return result.empty() ? "x" : result;
}

std::set<std::uint32_t> tile_numbers(const Application& application) {
  std::set<std::uint32_t> numbers;
  for (const auto& tile : application.tiles) {
    numbers.insert(tile.physical_tile);
  }
  return numbers;
}

std::uint32_t unused_tile_number(Draw& draw, const Application& application) {
  const auto used = tile_numbers(application);
  std::uint32_t number = edge_number<std::uint32_t>(draw);
  // Probes upward from the drawn number until one is free. For example, with 5 and 6 used, a draw
  // of 5 gives 7; past U32_MAX the unsigned increment wraps to 0.
  while (used.contains(number)) {
    ++number;
  }
  return number;
}

// Consecutive segments from `cursor` up, touching or a few bytes apart,
// each as long as its data or a little longer; none past the window.
std::vector<Segment> laid_out_segments(Draw& draw, std::uint32_t cursor, const std::vector<std::size_t>& sizes) {
  std::vector<Segment> segments;
  for (const auto size : sizes) {
    // Each segment reserves its data's size plus, half the time, 1 to 64 bytes of slack.
    const auto memory_size = static_cast<std::uint32_t>(size + (draw.chance(50) ? 0 : draw.between(1U, 64U)));
    // Needs cursor ≤ TILE_MEMORY_END. The first size that does not fit ends the layout, so later
    // sizes are dropped and the list may come out shorter or even empty.
    if (memory_size > TILE_MEMORY_END - cursor) {
      break;
    }
    segments.push_back(Segment{.address = cursor,
                               .memory_size = memory_size,
                               .data = draw.bytes_of_size(size),
                               .flags = edge_number<std::uint32_t>(draw)});
    cursor += memory_size;
    if (draw.chance(50)) {
      // The gap is clamped so the cursor never passes TILE_MEMORY_END, which keeps the subtraction
      // above from wrapping.
      cursor += std::min(draw.between(1U, 48U), TILE_MEMORY_END - cursor);
    }
  }
  return segments;
}

// [lowest segment address, highest segment end) of a tile with segments.
std::pair<std::uint32_t, std::uint32_t> image_span(const TileImage& tile) {
  // For a tile without segments, the loop leaves the inverted span {U32_MAX, 0}, so callers check
  // for segments first.
  std::uint32_t start = U32_MAX;
  std::uint32_t end = 0;
  for (const auto& segment : tile.segments) {
    start = std::min(start, segment.address);
    end = std::max(end, segment.address + segment.memory_size);
  }
  return {start, end};
}

// A tile whose segments hold byte fields of the favoured sizes.
TileImage sized_tile(Draw& draw, std::uint32_t number) {
  std::vector<std::size_t> sizes(draw.between<std::size_t>(1, 6));
  // About one tile in eight is a large one, and in it each size has a 40% chance of being one of
  // LARGE_SIZES.
  const bool large = draw.chance(12);
  for (auto& size : sizes) {
    size = large && draw.chance(40) ? draw.pick(LARGE_SIZES) : draw.pick(small_sizes());
  }
  // Now and then the image starts up to 0x1000 bytes above the window's base rather than at it.
  const std::uint32_t start = TILE_MEMORY_BASE + (draw.chance(30) ? draw.between(0U, 0x1000U) : 0U);
  TileImage tile{.physical_tile = number,
                 .entry_point = edge_number<std::uint32_t>(draw),
                 .command_address = edge_number<std::uint32_t>(draw),
                 .diagnostic_address = edge_number<std::uint32_t>(draw),
                 .segments = laid_out_segments(draw, start, sizes)};
  // Half the time the entry and command addresses fall within the image's span, since edge values
  // alone would almost never land there.
  if (!tile.segments.empty() && draw.chance(50)) {
    const auto [low, high] = image_span(tile);
    tile.entry_point = draw.between(low, high);
    tile.command_address = draw.between(low, high);
  }
  // Shuffling makes the segment list out of address order.
  draw.shuffle(tile.segments);
  return tile;
}

// Many small tiles, or one tile of many small segments. Half the time the
// tiles are more than the first segment of the message holds, so that tile
// records too are read from later segments.
void add_many(Draw& draw, Application& application) {
  if (draw.chance(50)) {
    // The larger count of tiles is the one meant to overflow the message's first segment.
    const std::size_t tiles = draw.chance(50) ? draw.between<std::size_t>(340, 400) : draw.between<std::size_t>(40, 200);
    for (std::size_t count = tiles; count > 0; --count) {
      std::vector<std::size_t> sizes(draw.count(2));
      for (auto& size : sizes) {
        size = draw.count(8);
      }
      // Each tile gets an unused number, so physical tile numbers stay distinct across the
      // application.
      application.tiles.push_back(TileImage{.physical_tile = unused_tile_number(draw, application),
                                            .entry_point = TILE_MEMORY_BASE,
                                            .command_address = TILE_MEMORY_BASE,
                                            .diagnostic_address = 0,
                                            .segments = laid_out_segments(draw, TILE_MEMORY_BASE, sizes)});
    }
    return;
  }
  // A single tile of 100 to 400 small segments, all laid out from the window's base.
  std::vector<std::size_t> sizes(draw.between<std::size_t>(100, 400));
  for (auto& size : sizes) {
    size = draw.count(8);
  }
  application.tiles.push_back(TileImage{.physical_tile = unused_tile_number(draw, application),
                                        .entry_point = 0,
                                        .command_address = 0,
                                        .diagnostic_address = 0,
                                        .segments = laid_out_segments(draw, TILE_MEMORY_BASE, sizes)});
}

ProfileStep profile_step(Draw& draw, std::uint32_t local_index) {
  ProfileStep step{
      .local_index = local_index,
      .phase = edge_number<std::uint32_t>(draw),
      .epoch = edge_number<std::uint32_t>(draw),
      .operation = draw.chance(50) ? std::string(draw.pick(std::array{"matmul", "gather", "sync"})) : text(draw),
      .kind = static_cast<ProfileStepKind>(draw.between(0U, 3U)),
      .kernel = text(draw),
      .metadata = {},
      .exchange_activities = {},
      .exchange_event_cycles = draw.chance(50) ? 0 : edge_number<std::uint32_t>(draw)};
  for (std::size_t count = draw.count(2); count > 0; --count) {
    step.metadata.push_back(ProfileMetadata{.name = text(draw), .value = text(draw)});
  }
  for (std::size_t count = draw.count(3); count > 0; --count) {
    step.exchange_activities.push_back(
        ProfileExchangeActivity{.kind = static_cast<ExchangeActivityKind>(draw.between(0U, 2U)),
                                .start_cycle = edge_number<std::uint32_t>(draw),
                                .end_cycle = edge_number<std::uint32_t>(draw)});
  }
  return step;
}

// Slices of size 0 on a tile with an image moved to its start: where such a
// slice may lie outside the image is a question the rules leave open.
void place_empty_slices(Application& application) {
  for (auto* bindings : {&application.inputs, &application.outputs, &application.weights}) {
    for (auto& binding : *bindings) {
      for (auto& slice : binding.slices) {
        // Requires each slice's tile number to be among application.tiles, since the result is
        // dereferenced without a check against end.
        const auto tile = std::ranges::find(application.tiles, slice.tile, &TileImage::physical_tile);
        // Only slices of size 0 on tiles that have segments are moved; all other slices keep their
        // addresses.
        if (slice.size == 0 && !tile->segments.empty()) {
          slice.tile_address = image_span(*tile).first;
        }
      }
    }
  }
}

// Texts of the records the base generator made, some made hostile.
void rename(Draw& draw, Application& application) {
  if (draw.chance(30)) {
    application.compiler_version = text(draw);
  }
  for (auto& entry : application.entry_points) {
    // Entry point and host call names may become empty texts, while debug names go through
    // non_empty_text.
    entry.name = draw.chance(50) ? text(draw) : entry.name;
  }
  for (auto& symbol : application.debug_symbols) {
    symbol.name = draw.chance(50) ? non_empty_text(draw) : symbol.name;
  }
  for (auto& region : application.debug_regions) {
    region.name = draw.chance(50) ? non_empty_text(draw) : region.name;
  }
  for (auto& call : application.host_exchange.calls) {
    call.name = draw.chance(50) ? text(draw) : call.name;
    for (auto* slices : {&call.inputs, &call.outputs}) {
      for (auto& slice : *slices) {
        // Host slice file offsets are replaced outright with edge values, including ones near
        // 2^64.
        slice.file_offset = edge_number<std::uint64_t>(draw);
      }
    }
  }
  for (auto& plan : application.profile_tiles) {
    for (auto& step : plan.steps) {
      step.operation = draw.chance(30) ? text(draw) : step.operation;
      step.kernel = draw.chance(30) ? text(draw) : step.kernel;
    }
  }
}

// Named records with values at the edges of their fields.
void add_edge_records(Draw& draw, Application& application) {
  for (std::size_t count = draw.count(3); count > 0; --count) {
    application.entry_points.push_back(EntryPoint{.name = text(draw),
                                                  .command = edge_number<std::uint32_t>(draw),
                                                  .external_syncs = edge_number<std::uint32_t>(draw)});
  }
  if (!application.entry_points.empty() && draw.chance(20)) {
    // Now and then the first entry point is repeated, so two entry points share one name and
    // values.
    application.entry_points.push_back(application.entry_points.front());
  }
  for (std::size_t count = draw.count(2); count > 0; --count) {
    application.debug_symbols.push_back(
        DebugSymbol{.name = non_empty_text(draw), .address = edge_number<std::uint32_t>(draw)});
  }
  std::set<std::uint32_t> offsets;
  for (const auto& write : application.device_config_writes) {
    offsets.insert(write.offset);
  }
  for (std::size_t count = draw.count(3); count > 0; --count) {
    // Masking with ~3 makes the offset a multiple of 4; for example, 7 becomes 4 and U32_MAX
    // becomes 0xFFFFFFFC.
    const std::uint32_t offset = edge_number<std::uint32_t>(draw) & ~3U;
    // An offset already written, whether by the base generator or in this loop, is skipped, so
    // fewer writes than drawn may be added and no two writes share an offset.
    if (offsets.insert(offset).second) {
      application.device_config_writes.push_back(
          DeviceConfigWrite{.offset = offset, .value = edge_number<std::uint32_t>(draw)});
    }
  }
}

// A dtype, and a shape that holds `size` bytes of it where one does.
std::pair<std::string, std::vector<std::uint32_t>> dtype_and_shape(Draw& draw, std::uint64_t size) {
  static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 6> TYPES{
      {{"u8", 1}, {"f16", 2}, {"bf16", 2}, {"f32", 4}, {"i64", 8}, {"bool", 1}}};
  const auto& [dtype, element] = draw.pick(TYPES);
  // A shape drawn regardless of size is used a quarter of the time, or when size is not a whole
  // number of elements, or when the element count exceeds 32 bits. That shape need not hold size
  // bytes, and half the time its dtype is a random text.
  if (draw.chance(25) || size % element != 0 || size / element > U32_MAX) {
    std::vector<std::uint32_t> shape(draw.count(3));
    for (auto& dimension : shape) {
      dimension = edge_number<std::uint32_t>(draw);
    }
    return {draw.chance(50) ? std::string(dtype) : text(draw), shape};
  }
  const auto elements = static_cast<std::uint32_t>(size / element);
  // For example, 16 bytes as f32 gives 4 elements, shaped as {2, 2} or {4}; 12 bytes as f32 gives
  // {6, 2}'s half, {3}, only as {3} when odd...
  if (elements % 2 == 0 && elements > 0 && draw.chance(50)) {
    return {std::string(dtype), {2, elements / 2}};
  }
  return {std::string(dtype), {elements}};
}

// An input or weight gathered from `tile`'s image: its host bytes cut into
// pieces placed anywhere in the image, listed in any order. Now and then a
// slice of size 0 beyond the pieces, or one on a tile without an image,
// which extraction must refuse.
Binding placed_binding(Draw& draw, const TileImage& tile, std::string name, const Application& application) {
  const auto [low, high] = image_span(tile);
  const std::uint64_t span = high - low;
  const std::uint64_t size =
      std::min<std::uint64_t>(draw.chance(70) ? draw.pick(small_sizes()) : draw.between<std::uint64_t>(0, span), span);
  // The cuts 0 and size, plus up to three random points, are sorted; neighbouring cuts bound the
  // pieces, which sum to size. For example, size 10 with cuts {0, 10, 4, 4} sorts to {0, 4, 4,
  // 10}, giving pieces of 4, 0 and 6 bytes at file offsets 0, 4 and 4.
  std::vector<std::uint64_t> cuts{0, size};
  for (std::size_t count = draw.count(3); count > 0; --count) {
    cuts.push_back(draw.between<std::uint64_t>(0, size));
  }
  std::ranges::sort(cuts);
  auto [dtype, shape] = dtype_and_shape(draw, size);
  Binding binding{.name = std::move(name), .dtype = std::move(dtype), .shape = std::move(shape), .slices = {}};
  for (std::size_t index = 0; index + 1 < cuts.size(); ++index) {
    const auto piece = static_cast<std::uint32_t>(cuts[index + 1] - cuts[index]);
    binding.slices.push_back(RegionSlice{.tile = tile.physical_tile,
                                         .tile_address = draw.between(low, high - piece),
                                         .file_offset = cuts[index],
                                         .size = piece});
  }
  // A slice of size 0 whose file offset is up to 16 bytes past the binding's data.
  if (draw.chance(10)) {
    binding.slices.push_back(RegionSlice{.tile = tile.physical_tile,
                                         .tile_address = draw.between(low, high),
                                         .file_offset = size + draw.between<std::uint64_t>(0, 16),
                                         .size = 0});
  }
  const auto without_image =
      std::ranges::find_if(application.tiles, [](const TileImage& t) { return t.segments.empty(); });
  if (without_image != application.tiles.end() && draw.chance(8)) {
    // A slice of 0 or 1 bytes on a tile with no segments; the upper bound keeps a 1-byte slice
    // inside the window.
    const std::uint32_t piece = draw.chance(50) ? 0 : 1;
    binding.slices.push_back(RegionSlice{.tile = without_image->physical_tile,
                                         .tile_address = draw.between(TILE_MEMORY_BASE, TILE_MEMORY_END - piece),
                                         .file_offset = draw.between<std::uint64_t>(0, size),
                                         .size = piece});
  }
  draw.shuffle(binding.slices);
  return binding;
}

// Slices that overlap pairwise in tile memory, a staircase in which the
// third overlaps both others.
Binding overlapping_binding(Draw& draw, const TileImage& tile, std::string name) {
  // Needs a window of at least 0x200 bytes above the base.
  const std::uint32_t base = draw.between(TILE_MEMORY_BASE, TILE_MEMORY_END - 0x200);
  // In memory the slices cover [base, base+0x100), [base+0x10, base+0x200) and [base+0x50,
  // base+0x50+k) with k from 1 to 0x11. The file ranges run on without gaps from 0 to 0x2f0 + k,
  // and the shape of 0x301 equals that length when k is 0x11.
  return Binding{
      .name = std::move(name),
      .dtype = "u8",
      .shape = {0x301},
      .slices = {
          RegionSlice{.tile = tile.physical_tile, .tile_address = base, .file_offset = 0, .size = 0x100},
          RegionSlice{.tile = tile.physical_tile, .tile_address = base + 0x10, .file_offset = 0x100, .size = 0x1f0},
          RegionSlice{.tile = tile.physical_tile,
                      .tile_address = base + 0x50,
                      .file_offset = 0x2f0,
                      .size = draw.between(1U, 0x11U)}}};
}

std::vector<std::uint32_t> counters(Draw& draw, std::size_t count) {
  std::vector<std::uint32_t> values(count, 0);
  // One time in twenty every counter is zero.
  if (draw.chance(5)) {
    return values;
  }
  // Starting within 64 of U32_MAX makes the counter wrap past zero within a few steps.
  std::uint32_t counter = draw.chance(30) ? U32_MAX - draw.between(0U, 64U) : edge_number<std::uint32_t>(draw);
  for (auto& value : values) {
    value = counter;
    // Each value is stored before the step, so the steps are the differences between neighbours.
    // Cases 2 to 5 step by amounts of 2^31 or more, which read as backward or ambiguous modulo
    // 2^32. For example, U32_MAX - 2 stepped by 5 gives 2.
    switch (draw.between(0U, 11U)) {
      case 0:
      case 1:
        break;  // a step of zero length
      case 2:
        counter += HALF_RANGE;
        break;
      case 3:
        counter += HALF_RANGE + 1;
        break;
      case 4:
        // Adding U32_MAX is subtraction of 1 modulo 2^32.
        counter += U32_MAX;  // back by one
        break;
      case 5:
        counter += draw.between(HALF_RANGE, U32_MAX);
        break;
      default:
        counter += draw.between(1U, 5000U);
    }
  }
  return values;
}

// Writes each value as four little-endian bytes; the buffer must hold start + 4 × values.size()
// bytes.
void put_counters(std::vector<std::uint8_t>& buffer, std::uint64_t start, const std::vector<std::uint32_t>& values) {
  for (const auto value : values) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
      buffer[start++] = static_cast<std::uint8_t>(value >> shift);
    }
  }
}

// 2^18 = 262144 bytes, the most a run output buffer is given.
constexpr std::uint64_t RUN_OUTPUT_LIMIT = std::uint64_t{1} << 18U;

// Ordinary outputs, the "profile.cycles" output with a slice per plan, the
// base generator's outputs after them (their sizes can reach 2^64), and a
// run's output buffer holding the counters.
void add_profiled_run(Draw& draw, Application& application, PropertyCase& result, std::size_t& named) {
  std::vector<Binding> outputs;
  for (std::size_t count = draw.count(2); count > 0; --count) {
    // The ".o" suffix with a running number keeps names distinct even when the drawn texts
    // coincide.
    Binding output{.name = text(draw) + ".o" + std::to_string(named++), .dtype = "u8", .shape = {}, .slices = {}};
    for (std::size_t slices = draw.between<std::size_t>(1, 2); slices > 0; --slices) {
      const auto size = static_cast<std::uint32_t>(draw.pick(small_sizes()));
      // Requires application.tiles to be non-empty, and a slice size no larger than the tile
      // memory window.
      output.slices.push_back(RegionSlice{.tile = draw.pick(application.tiles).physical_tile,
                                          .tile_address = draw.between(TILE_MEMORY_BASE, TILE_MEMORY_END - size),
                                          .file_offset = draw.between<std::uint64_t>(0, 64),
                                          .size = size});
    }
    outputs.push_back(std::move(output));
  }
  std::vector<std::vector<std::uint32_t>> plan_counters;
  std::optional<std::size_t> profile_position;
  if (!draw.chance(15)) {
    Binding profile{.name = "profile.cycles", .dtype = "u32", .shape = {}, .slices = {}};
    std::uint64_t offset = 0;
    for (const auto& plan : application.profile_tiles) {
      // One counter more than steps per plan, each 4 bytes; for example, 3 steps take 16 bytes.
      const auto size = 4 * (plan.steps.size() + 1);
      // Slices are placed in plan order, with file offsets rising and gaps of 0 to 7 bytes between
      // them.
      offset += draw.chance(50) ? 0 : draw.between<std::uint64_t>(1, 7);
      profile.slices.push_back(RegionSlice{
          .tile = plan.physical_tile,
          .tile_address = draw.between(TILE_MEMORY_BASE, TILE_MEMORY_END - static_cast<std::uint32_t>(size)),
          .file_offset = offset,
          .size = size});
      plan_counters.push_back(counters(draw, plan.steps.size() + 1));
      offset += size;
    }
    // The slices and their counters are shuffled through one index order, so plan_counters[i]
    // still belongs to profile.slices[i], as put_counters relies on below.
    std::vector<std::size_t> order(profile.slices.size());
    for (std::size_t index = 0; index < order.size(); ++index) {
      order[index] = index;
    }
    draw.shuffle(order);
    std::vector<RegionSlice> shuffled;
    std::vector<std::vector<std::uint32_t>> shuffled_counters;
    for (const auto index : order) {
      shuffled.push_back(profile.slices[index]);
      shuffled_counters.push_back(plan_counters[index]);
    }
    profile.slices = std::move(shuffled);
    plan_counters = std::move(shuffled_counters);
    // The profile output comes after the ordinary outputs and before the base generator's outputs.
    profile_position = outputs.size();
    outputs.push_back(std::move(profile));
  }
  for (auto& output : application.outputs) {
    outputs.push_back(std::move(output));
  }
  // Now and then the profile output swaps places with the output after it, and profile_position
  // follows it.
  if (profile_position && outputs.size() > *profile_position + 1 && draw.chance(5)) {
    std::swap(outputs[*profile_position], outputs[*profile_position + 1]);
    ++*profile_position;
  }
  application.outputs = std::move(outputs);

  // The buffer reaches to the end of the profile output, or of the first
  // outputs as far as they are small.
  std::uint64_t length = 0;
  std::optional<std::uint64_t> profile_base;
  for (std::size_t index = 0; index < application.outputs.size(); ++index) {
    // Outputs are summed in order until one no longer fits under RUN_OUTPUT_LIMIT. If the profile
    // output is reached first, its starting offset is recorded and the sum stops at its end;
    // otherwise no counters are written.
    const auto size = binding_size(application.outputs[index]);
    if (size > RUN_OUTPUT_LIMIT - length) {
      break;
    }
    if (profile_position && index == *profile_position) {
      profile_base = length;
      length += size;
      break;
    }
    length += size;
  }
  result.run_output = draw.bytes_of_size(static_cast<std::size_t>(length));
  if (profile_base) {
    const auto& slices = application.outputs[*profile_position].slices;
    for (std::size_t index = 0; index < slices.size(); ++index) {
      // Each plan's counters are written at the profile output's base plus its slice's file
      // offset, over the random bytes.
      put_counters(result.run_output, *profile_base + slices[index].file_offset, plan_counters[index]);
    }
  }
  // One time in twenty the buffer loses 1 to 4 bytes at its end, which may cut into the counters.
  // Otherwise it sometimes gains the bytes of draw.bytes(16).
  if (draw.chance(5) && !result.run_output.empty()) {
    result.run_output.resize(result.run_output.size() -
                             draw.between<std::size_t>(1, std::min<std::size_t>(4, result.run_output.size())));
  } else if (draw.chance(20)) {
    const auto extra = draw.bytes(16);
    result.run_output.insert(result.run_output.end(), extra.begin(), extra.end());
  }
}

std::uint64_t clock_rate(Draw& draw) {
  // Rates include zero, one, ordinary gigahertz values and values at 2^63 and the top of the
  // 64-bit range.
  static constexpr std::array<std::uint64_t, 6> RATES{0, 1, 1'000'000'000, 1'330'000'000, U64_MAX / 2 + 1, U64_MAX};
  return draw.chance(70) ? draw.pick(RATES) : draw.between<std::uint64_t>(1, 10'000'000'000);
}

// Tiles whose neighbouring samples may leave gaps between their counters,
// as a report made by another tool may.
ProfileReport free_report(Draw& draw, const Application& application) {
  ProfileReport report{.clock_hz = clock_rate(draw), .tiles = {}};
  for (const auto& plan : application.profile_tiles) {
    // About one plan in five has no tile in the report.
    if (draw.chance(20)) {
      continue;
    }
    const auto values = counters(draw, plan.steps.size() + 1);
    TileProfile tile{.physical_tile = plan.physical_tile, .samples = {}};
    for (std::size_t index = 0; index < plan.steps.size(); ++index) {
      std::uint32_t start = values[index];
      // A sample may start 1 to 9 cycles, or an edge value, after the previous sample's end
      // instead of at its counter.
      if (index > 0 && draw.chance(30)) {
        start =
            tile.samples.back().end_cycle + (draw.chance(50) ? draw.between(1U, 9U) : edge_number<std::uint32_t>(draw));
      }
      tile.samples.push_back(CycleSample{
          .step = plan.steps[index], .start_cycle = start, .end_cycle = draw.chance(30) ? start : values[index + 1]});
    }
    report.tiles.push_back(std::move(tile));
  }
  if (!report.tiles.empty() && draw.chance(10)) {
    // Now and then the first tile is repeated, so two tiles carry one physical tile number.
    report.tiles.push_back(report.tiles.front());
  }
  return report;
}

}  // namespace

const std::vector<std::size_t>& byte_field_sizes() {
  // The 47 small sizes followed by the 12 large ones, 59 in all.
  static const std::vector<std::size_t> sizes = [] {
    auto all = small_sizes();
    all.insert(all.end(), LARGE_SIZES.begin(), LARGE_SIZES.end());
    return all;
  }();
  return sizes;
}

PropertyCase random_case(test_support::Choices& choices) {
  Draw draw(choices);
  PropertyCase result;
  auto& application = result.application;
  // One case in twenty has no base application: only one tile with an edge-valued number, holding
  // one segment half the time. There is no run output or free report.
  if (draw.chance(5)) {
    // Every list empty but the one tile, whose segment list may be too.
    application.tiles.push_back(TileImage{.physical_tile = edge_number<std::uint32_t>(draw)});
    if (draw.chance(50)) {
      application.tiles.back().segments = laid_out_segments(draw, TILE_MEMORY_BASE, {draw.pick(small_sizes())});
    }
    result.clock_hz = clock_rate(draw);
    result.pick = draw.between<std::uint64_t>(0, U64_MAX);
    return result;
  }
  // The base generator draws from the same choices as draw, so its output depends on the draws
  // made before it.
  application = test_support::random_application(choices);
  rename(draw, application);
  // Runs before the extra tile and bindings are added, so only the base generator's slices are
  // moved.
  place_empty_slices(application);
  std::size_t named = 0;
  if (draw.chance(80)) {
    application.tiles.push_back(sized_tile(draw, unused_tile_number(draw, application)));
    const auto& tile = application.tiles.back();
    // placed_binding and image_span need a tile with segments, so bindings and a plan are added
    // only when the layout kept some.
    if (!tile.segments.empty()) {
      for (std::size_t count = draw.between<std::size_t>(1, 3); count > 0; --count) {
        auto binding = placed_binding(draw, tile, text(draw) + ".p" + std::to_string(named++), application);
        (draw.chance(50) ? application.inputs : application.weights).push_back(std::move(binding));
      }
      // The check against TILE_MEMORY_END - 0x200 limits the staircase to images starting low
      // enough for it to fit.
      if (draw.chance(10) && image_span(tile).first <= TILE_MEMORY_END - 0x200) {
        application.weights.push_back(overlapping_binding(draw, tile, "stairs.p" + std::to_string(named++)));
      }
      if (draw.chance(60)) {
        TileProfilePlan plan{.physical_tile = tile.physical_tile, .steps = {}};
        // Plans of 0 to 40 steps; each step's local index equals its position.
        const auto steps = static_cast<std::uint32_t>(draw.pick(std::array{0, 1, 2, 3, 5, 8, 17, 40}));
        for (std::uint32_t index = 0; index < steps; ++index) {
          plan.steps.push_back(profile_step(draw, index));
        }
        application.profile_tiles.push_back(std::move(plan));
      }
    }
  }
  if (draw.chance(8)) {
    add_many(draw, application);
  }
  add_edge_records(draw, application);
  // Comes after every output and profile plan has been added, since the run output's layout and
  // counters are made from them.
  add_profiled_run(draw, application, result, named);
  result.clock_hz = clock_rate(draw);
  // Drawn from the final profile plans, so each reported tile matches a plan's tile and steps.
  result.free_report = free_report(draw, application);
  result.pick = draw.between<std::uint64_t>(0, U64_MAX);
  return result;
}

}  // namespace zor::property
