// The rules that make an application a loadable package. They run in a fixed
// order and the first violation is returned, so a caller always sees the
// earliest fault in list order. Every end is computed with an overflow test:
// the values come from packages we did not write.
#include <zor/package/layout.hpp>
#include <zor/package/validate.hpp>

#include "base/input_checks.hpp"
#include "base/failure.hpp"

#include <algorithm>
#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zor {
namespace {

// Locations and details are built only once a rule has failed: the success
// path keeps no names or paths, and the earlier element a detail names is
// looked up again then.

using TileIds = std::unordered_set<std::uint32_t>;
// Host page index to page size.
using PageSizes = std::unordered_map<std::uint32_t, std::uint64_t>;

const std::string& window_text() {
  static const std::string window = fmt::format("0x{:x}..0x{:x}", TILE_MEMORY_BASE, TILE_MEMORY_END);
  return window;
}

// Whether [start, start + size) ends at or before `limit`; a range whose end
// does not fit lies beyond every limit.
bool ends_within(std::uint64_t start, std::uint64_t size, std::uint64_t limit) {
  const auto end = range_end(start, size);
  return end.has_value() && *end <= limit;
}

bool in_tile_memory_window(std::uint32_t start, std::uint32_t end) {
  return start >= TILE_MEMORY_BASE && end <= TILE_MEMORY_END;
}

// Which bound of the tile memory window [start, end) breaks.
std::string outside_window(std::uint32_t start, std::uint32_t end) {
  return fmt::format("0x{:x}..0x{:x} is outside the tile memory window {}", start, end, window_text());
}

std::string missing_tile(std::uint32_t physical_tile) {
  return fmt::format("no tile image has physical_tile {}", physical_tile);
}

std::string missing_page(std::uint32_t index) { return fmt::format("no host page has index {}", index); }

// The position of the first element before `position` whose `key` equals
// that of the element at `position`.
template <class Element, class Key>
std::size_t first_with_same(std::span<const Element> elements, std::size_t position, Key Element::*key) {
  return static_cast<std::size_t>(
      std::ranges::find(elements.first(position), elements[position].*key, key) - elements.begin());
}

Result<void> check_device_config_writes(std::span<const DeviceConfigWrite> writes) {
  std::unordered_set<std::uint32_t> config_offsets;
  config_offsets.reserve(writes.size());
  for (std::size_t position = 0; position < writes.size(); ++position) {
    const auto& write = writes[position];
    const bool aligned = write.offset % 4 == 0;
    if (!aligned || !config_offsets.insert(write.offset).second) {
      const auto detail =
          aligned ? fmt::format("offset 0x{:x} is also written by /device_config_writes/{}", write.offset,
                                first_with_same(writes, position, &DeviceConfigWrite::offset))
                  : fmt::format("offset 0x{:x} is not a multiple of 4", write.offset);
      return invalid_at("unaligned or duplicate device configuration write",
                        fmt::format("/device_config_writes/{}/offset", position), detail);
    }
  }
  return {};
}

struct Range {
  std::uint32_t start;
  std::uint32_t end;
  std::size_t segment;

  auto operator<=>(const Range&) const = default;
};

// After sorting by start (then end), any two overlapping ranges imply an
// overlapping pair of neighbours, so one pass over neighbours suffices.
Result<void> check_no_overlap(std::uint32_t physical_tile, std::size_t tile_position, std::vector<Range> ranges) {
  std::ranges::sort(ranges);
  const auto overlap =
      std::ranges::adjacent_find(ranges, [](const Range& a, const Range& b) { return a.end > b.start; });
  if (overlap == ranges.end()) {
    return {};
  }
  const Range& a = *overlap;
  const Range& b = *std::next(overlap);
  // The segment later in the list is the one that collides.
  const auto& [earlier, later] = a.segment < b.segment ? std::pair{a, b} : std::pair{b, a};
  const auto tile_path = fmt::format("/tiles/{}", tile_position);
  return invalid_at(fmt::format("overlapping segments on tile {}: 0x{:x}..0x{:x} and 0x{:x}..0x{:x}", physical_tile,
                                a.start, a.end, b.start, b.end),
                    fmt::format("{}/segments/{}", tile_path, later.segment),
                    fmt::format("{}/segments/{} (0x{:x}..0x{:x}) overlaps {}/segments/{} (0x{:x}..0x{:x})", tile_path,
                                later.segment, later.start, later.end, tile_path, earlier.segment, earlier.start,
                                earlier.end));
}

template <Storage S>
Result<void> check_segments(const BasicTileImage<S>& tile, std::size_t tile_position) {
  // Segments that occupy no memory cannot overlap anything.
  std::vector<Range> occupied;
  for (std::size_t position = 0; position < tile.segments.size(); ++position) {
    const auto& segment = tile.segments[position];
    const auto end = range_end(segment.address, segment.memory_size);
    if (!end) {
      return invalid_at("segment address overflow", fmt::format("/tiles/{}/segments/{}", tile_position, position),
                        fmt::format("address (0x{:x}) + memory_size (0x{:x}) does not fit in 32 bits",
                                    segment.address, segment.memory_size));
    }
    const bool in_window = in_tile_memory_window(segment.address, *end);
    if (!in_window || segment.data.size() > segment.memory_size) {
      return invalid_at(
          fmt::format("invalid segment on tile {}: address=0x{:x} end=0x{:x} memory_size={} data_size={}",
                      tile.physical_tile, segment.address, *end, segment.memory_size, segment.data.size()),
          fmt::format("/tiles/{}/segments/{}", tile_position, position),
          in_window ? fmt::format("data of {} bytes is longer than memory_size {}", segment.data.size(),
                                  segment.memory_size)
                    : outside_window(segment.address, *end));
    }
    if (segment.memory_size != 0) {
      occupied.push_back(Range{.start = segment.address, .end = *end, .segment = position});
    }
  }
  return check_no_overlap(tile.physical_tile, tile_position, std::move(occupied));
}

// Each tile is checked completely before the next one, so a broken segment
// of an earlier tile is reported before a repeated number on a later tile.
template <Storage S>
Result<void> check_tiles(std::span<const BasicTileImage<S>> tiles) {
  TileIds seen;
  for (std::size_t position = 0; position < tiles.size(); ++position) {
    const auto& tile = tiles[position];
    if (!seen.insert(tile.physical_tile).second) {
      return invalid_at(fmt::format("duplicate physical tile {}", tile.physical_tile),
                        fmt::format("/tiles/{}/physical_tile", position),
                        fmt::format("/tiles/{} has the same physical_tile",
                                    first_with_same(tiles, position, &BasicTileImage<S>::physical_tile)));
    }
    if (auto checked = check_segments(tile, position); !checked) {
      return checked;
    }
  }
  return {};
}

// The position of the first step whose local_index is not its position, if
// there is one.
template <Storage S>
std::optional<std::size_t> misnumbered_step(std::span<const BasicProfileStep<S>> steps) {
  for (std::size_t position = 0; position < steps.size(); ++position) {
    if (steps[position].local_index != position) {
      return position;
    }
  }
  return std::nullopt;
}

template <Storage S>
Result<void> check_profile_plans(std::span<const BasicTileProfilePlan<S>> plans, const TileIds& tile_ids) {
  constexpr std::string_view message = "invalid tile profile plan";
  TileIds profile_tile_ids;
  for (std::size_t position = 0; position < plans.size(); ++position) {
    const auto& plan = plans[position];
    if (!tile_ids.contains(plan.physical_tile)) {
      return invalid_at(std::string(message), fmt::format("/profile_tiles/{}/physical_tile", position),
                        missing_tile(plan.physical_tile));
    }
    if (!profile_tile_ids.insert(plan.physical_tile).second) {
      return invalid_at(std::string(message), fmt::format("/profile_tiles/{}/physical_tile", position),
                        fmt::format("tile {} already has the plan /profile_tiles/{}", plan.physical_tile,
                                    first_with_same(plans, position, &BasicTileProfilePlan<S>::physical_tile)));
    }
    if (const auto step = misnumbered_step(std::span<const BasicProfileStep<S>>(plan.steps))) {
      return invalid_at(std::string(message), fmt::format("/profile_tiles/{}/steps/{}/local_index", position, *step),
                        fmt::format("local_index {} at position {}; step i has local_index i",
                                    plan.steps[*step].local_index, *step));
    }
  }
  return {};
}

// Why a debug region is refused, as location below the region and detail,
// or nothing when it is valid.
template <Storage S>
std::optional<std::pair<std::string_view, std::string>> debug_region_fault(const BasicDebugRegion<S>& region,
                                                                           const TileIds& tile_ids) {
  if (region.name.empty()) {
    return std::pair{std::string_view("/name"), std::string("the name is empty")};
  }
  if (region.size == 0) {
    return std::pair{std::string_view("/size"), std::string("the size is 0")};
  }
  if (!range_end(region.address, region.size)) {
    return std::pair{std::string_view(""), fmt::format("address (0x{:x}) + size (0x{:x}) does not fit in 32 bits",
                                                       region.address, region.size)};
  }
  if (region.physical_tile != NO_PHYSICAL_TILE && !tile_ids.contains(region.physical_tile)) {
    return std::pair{std::string_view("/physical_tile"),
                     fmt::format("{}, and it is not 0x{:x} (no single tile)", missing_tile(region.physical_tile),
                                 NO_PHYSICAL_TILE)};
  }
  return std::nullopt;
}

template <Storage S>
Result<void> check_debug_map(const BasicApplication<S>& application, const TileIds& tile_ids) {
  constexpr std::string_view message = "invalid package debug map";
  const auto unnamed = std::ranges::find_if(application.debug_symbols,
                                             [](const BasicDebugSymbol<S>& symbol) { return symbol.name.empty(); });
  if (unnamed != application.debug_symbols.end()) {
    return invalid_at(std::string(message),
                      fmt::format("/debug_symbols/{}/name", unnamed - application.debug_symbols.begin()),
                      "the name is empty");
  }
  for (std::size_t position = 0; position < application.debug_regions.size(); ++position) {
    if (auto fault = debug_region_fault(application.debug_regions[position], tile_ids)) {
      return invalid_at(std::string(message), fmt::format("/debug_regions/{}{}", position, fault->first),
                        std::move(fault->second));
    }
  }
  return {};
}

// `binding` is element `binding_position` of `list`.
template <Storage S>
Result<void> check_binding_slices(const BasicBinding<S>& binding, std::string_view list, std::size_t binding_position,
                                  const TileIds& tile_ids) {
  const auto slice_path = [&](std::size_t position) {
    return fmt::format("/{}/{}/slices/{}", list, binding_position, position);
  };
  for (std::size_t position = 0; position < binding.slices.size(); ++position) {
    const auto& slice = binding.slices[position];
    if (slice.size > std::numeric_limits<std::uint32_t>::max()) {
      return invalid_at(fmt::format("binding {} slice is too large", binding.name),
                        slice_path(position) + "/size",
                        fmt::format("size {} does not fit in 32 bits", slice.size));
    }
    const auto end = range_end(slice.tile_address, static_cast<std::uint32_t>(slice.size));
    if (!end) {
      return invalid_at("binding address overflow", slice_path(position),
                        fmt::format("tile_address (0x{:x}) + size (0x{:x}) does not fit in 32 bits",
                                    slice.tile_address, slice.size));
    }
    if (!tile_ids.contains(slice.tile)) {
      return invalid_at(fmt::format("binding {} references invalid tile memory", binding.name),
                        slice_path(position) + "/tile", missing_tile(slice.tile));
    }
    if (!in_tile_memory_window(slice.tile_address, *end)) {
      return invalid_at(fmt::format("binding {} references invalid tile memory", binding.name),
                        slice_path(position), outside_window(slice.tile_address, *end));
    }
  }
  return {};
}

// The path of the first binding named `name`, in list order.
template <Storage S>
std::string first_binding_named(std::span<const BasicBindingList<S>> lists, std::string_view name) {
  for (const auto& list : lists) {
    const auto found =
        std::ranges::find_if(list.bindings, [&](const BasicBinding<S>& binding) { return binding.name == name; });
    if (found != list.bindings.end()) {
      return fmt::format("/{}/{}", list.list, found - list.bindings.begin());
    }
  }
  return {};
}

// The place, counting inputs, outputs and weights in turn, of the first
// binding whose name is empty or repeats an earlier one; the number of
// bindings when there is none. The names seen so far are kept in one flat
// table with open addressing: a node-based set would cost an allocation and
// a cache miss per name, and sorting the hashes a pass over them per level,
// which dominate the reading of a package with many bindings.
template <Storage S>
std::size_t first_empty_or_repeated_name(std::span<const BasicBindingList<S>> lists) {
  struct Seen {
    std::size_t hash = 0;
    std::string_view name;  // empty while the slot is free: empty names are never stored
  };
  std::size_t count = 0;
  for (const auto& list : lists) {
    count += list.bindings.size();
  }
  // At most half full, so that probe runs stay short.
  std::vector<Seen> table(std::bit_ceil(2 * count + 1));
  const std::size_t mask = table.size() - 1;
  std::size_t place = 0;
  for (const auto& list : lists) {
    for (const auto& binding : list.bindings) {
      const std::string_view name = binding.name;
      if (name.empty()) {
        return place;
      }
      const std::size_t hash = std::hash<std::string_view>{}(name);
      std::size_t slot = hash & mask;
      for (; !table[slot].name.empty(); slot = (slot + 1) & mask) {
        if (table[slot].hash == hash && table[slot].name == name) {
          return place;
        }
      }
      table[slot] = {hash, name};
      ++place;
    }
  }
  return place;
}

// Names are unique across inputs, outputs and weights together; each
// binding's slices are checked before the next binding's name.
template <Storage S>
Result<void> check_bindings(const BasicApplication<S>& application, const TileIds& tile_ids) {
  const auto lists = binding_lists(application);
  const std::size_t first_bad_name = first_empty_or_repeated_name(std::span<const BasicBindingList<S>>(lists));
  std::size_t place = 0;
  for (const auto& list : lists) {
    for (std::size_t position = 0; position < list.bindings.size(); ++position, ++place) {
      const auto& binding = list.bindings[position];
      if (place == first_bad_name) {
        return invalid_at(
            fmt::format("empty or duplicate binding {}", binding.name), fmt::format("/{}/{}/name", list.list, position),
            binding.name.empty()
                ? std::string("the name is empty")
                : fmt::format("{} has the same name",
                              first_binding_named(std::span<const BasicBindingList<S>>(lists), binding.name)));
      }
      if (auto checked = check_binding_slices(binding, list.list, position, tile_ids); !checked) {
        return checked;
      }
    }
  }
  return {};
}

template <Storage S>
Result<PageSizes> page_table(const BasicHostExchange<S>& exchange) {
  PageSizes pages;
  for (std::size_t position = 0; position < exchange.pages.size(); ++position) {
    const auto& page = exchange.pages[position];
    if (!pages.emplace(page.index, page.size).second) {
      return invalid_at("invalid host page table", fmt::format("/host_exchange/pages/{}/index", position),
                        fmt::format("/host_exchange/pages/{} has the same index {}",
                                    first_with_same(std::span(exchange.pages), position, &HostPage::index),
                                    page.index));
    }
  }
  const auto unknown =
      std::ranges::find_if(exchange.attach_order, [&](std::uint32_t index) { return !pages.contains(index); });
  if (unknown != exchange.attach_order.end()) {
    return invalid_at("invalid host page table",
                      fmt::format("/host_exchange/attach_order/{}", unknown - exchange.attach_order.begin()),
                      missing_page(*unknown));
  }
  return pages;
}

// The command word is only read when there are host calls to start.
template <Storage S>
Result<void> check_startup_slot(const BasicHostExchange<S>& exchange, const PageSizes& pages) {
  if (exchange.calls.empty()) {
    return {};
  }
  constexpr std::uint64_t command_word_size = 4;
  const auto page = pages.find(exchange.command_page);
  if (page == pages.end()) {
    return invalid_at("invalid host startup protocol", "/host_exchange/command_page",
                      missing_page(exchange.command_page));
  }
  if (!ends_within(exchange.command_offset, command_word_size, page->second)) {
    return invalid_at("invalid host startup protocol", "/host_exchange/command_offset",
                      fmt::format("the 4-byte command word at offset {} does not fit in page {} of {} bytes",
                                  exchange.command_offset, exchange.command_page, page->second));
  }
  return {};
}

template <Storage S>
Result<void> check_host_slices(const BasicHostCall<S>& call, std::string_view direction, std::span<const HostSlice> slices,
                               const PageSizes& pages) {
  for (std::size_t position = 0; position < slices.size(); ++position) {
    const auto& slice = slices[position];
    const auto page = pages.find(slice.page);
    if (page == pages.end()) {
      return invalid_at(fmt::format("host call {} references missing page", call.name),
                        fmt::format("/{}/{}/page", direction, position), missing_page(slice.page));
    }
    if (!ends_within(slice.page_offset, slice.size, page->second)) {
      return invalid_at(fmt::format("host call {} exceeds page bounds", call.name),
                        fmt::format("/{}/{}", direction, position),
                        fmt::format("page_offset ({}) + size ({}) is beyond page {} of {} bytes", slice.page_offset,
                                    slice.size, slice.page, page->second));
    }
  }
  return {};
}

// Locations are relative to the call.
template <Storage S>
Result<void> check_host_call(const BasicHostCall<S>& call, const PageSizes& pages) {
  if (call.invocations == 0) {
    return invalid_at(fmt::format("host call {} has no invocations", call.name), "/invocations",
                      "invocations is 0; a call runs at least once");
  }
  return in_order([&] { return validate_host_batch_ends(call, "input", call.input_batch_ends, call.inputs.size()); },
                  [&] { return validate_host_batch_ends(call, "output", call.output_batch_ends, call.outputs.size()); },
                  [&] { return check_host_slices(call, "inputs", call.inputs, pages); },
                  [&] { return check_host_slices(call, "outputs", call.outputs, pages); });
}

template <Storage S>
Result<void> check_host_exchange(const BasicHostExchange<S>& exchange) {
  const auto pages = page_table(exchange);
  if (!pages) {
    return forward_error(pages);
  }
  if (auto checked = check_startup_slot(exchange, *pages); !checked) {
    return checked;
  }
  for (std::size_t position = 0; position < exchange.calls.size(); ++position) {
    if (auto checked = check_host_call(exchange.calls[position], *pages); !checked) {
      return std::unexpected(std::move(checked.error()).within(fmt::format("/host_exchange/calls/{}", position)));
    }
  }
  return {};
}

template <Storage S>
TileIds tile_ids_of(std::span<const BasicTileImage<S>> tiles) {
  TileIds ids;
  ids.reserve(tiles.size());
  for (const auto& tile : tiles) {
    ids.insert(tile.physical_tile);
  }
  return ids;
}

}  // namespace

template <Storage S>
Result<void> validate_host_batch_ends(const BasicHostCall<S>& call, std::string_view direction,
                                      std::span<const std::uint32_t> ends, std::size_t slice_count) {
  std::size_t previous = 0;
  for (std::size_t position = 0; position < ends.size(); ++position) {
    const std::uint32_t end = ends[position];
    if (end <= previous || end > slice_count) {
      return invalid_at(
          fmt::format("host call {} has invalid {} batch boundary {}", call.name, direction, end),
          fmt::format("/{}_batch_ends/{}", direction, position),
          end > slice_count ? fmt::format("boundary {} is past the {} {} slices", end, slice_count, direction)
                            : fmt::format("boundary {} does not rise above the previous boundary {}", end, previous));
    }
    previous = end;
  }
  // No ends means no batches, never one implicit batch over every slice.
  if (previous != slice_count) {
    return invalid_at(
        fmt::format("host call {} {} batches cover {} of {} slices", call.name, direction, previous, slice_count),
        fmt::format("/{}_batch_ends", direction),
        fmt::format("the last boundary must equal the number of {} slices, {}", direction, slice_count));
  }
  return {};
}

template <Storage S>
Result<void> BasicApplication<S>::validate() const try {
  if (tiles.empty()) {
    return invalid_at("application has no tiles", "/tiles", "a package loads at least one tile");
  }
  if (auto checked = in_order([&] { return check_device_config_writes(device_config_writes); },
                              [&] { return check_tiles(std::span<const BasicTileImage<S>>(tiles)); });
      !checked) {
    return checked;
  }
  const TileIds tile_ids = tile_ids_of(std::span<const BasicTileImage<S>>(tiles));
  return in_order([&] { return check_profile_plans(std::span<const BasicTileProfilePlan<S>>(profile_tiles), tile_ids); },
                  [&] { return check_debug_map(*this, tile_ids); }, [&] { return check_bindings(*this, tile_ids); },
                  [&] { return check_host_exchange(host_exchange); });
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

template Result<void> Application::validate() const;
template Result<void> ApplicationView::validate() const;
template Result<void> validate_host_batch_ends(const HostCall&, std::string_view, std::span<const std::uint32_t>,
                                               std::size_t);
template Result<void> validate_host_batch_ends(const HostCallView&, std::string_view, std::span<const std::uint32_t>,
                                               std::size_t);

}  // namespace zor
