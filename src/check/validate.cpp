// The rules that make an application a loadable package. They run in a fixed
// order and report to a Faults: validate() stops at the first violation, so a
// caller always sees the earliest fault in list order, while rule_failures()
// goes on and lists them all in that same order. An element whose values make
// later rules meaningless (a segment whose end does not fit) is skipped by
// those rules. Every end is computed with an overflow test: the values come
// from packages we did not write.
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

// The failures found so far: the first `max_listed` are kept, every one is
// counted. Stopping at the first is what validate() asks for.
class Faults {
 public:
  Faults(std::size_t max_listed, bool stop_at_first) : max_listed_(max_listed), stop_at_first_(stop_at_first) {}

  // Records the failure; false when the checks are to stop.
  bool add(std::unexpected<PackageError> failure) {
    ++total_;
    if (listed_.size() < max_listed_) {
      listed_.push_back(std::move(failure).error());
    }
    return !stop_at_first_;
  }
  // Records the failure of `checked`, if it failed; false when the checks
  // are to stop.
  bool add(Result<void> checked) { return checked || add(std::unexpected(std::move(checked.error()))); }

  [[nodiscard]] std::size_t listed_count() const noexcept { return listed_.size(); }
  // Puts the locations of the failures listed from `first` on below
  // `parent`, as a failure travels out of a nested element.
  void put_within(std::size_t first, std::string_view parent) {
    for (auto position = first; position < listed_.size(); ++position) {
      listed_[position] = std::move(listed_[position]).within(parent);
    }
  }

  [[nodiscard]] RuleFailures take() && { return RuleFailures{.listed = std::move(listed_), .total = total_}; }

 private:
  std::size_t max_listed_;
  bool stop_at_first_;
  std::vector<PackageError> listed_;
  std::size_t total_ = 0;
};

const std::string& window_text() {
  static const std::string window = fmt::format("0x{:x}..0x{:x}", TILE_MEMORY_BASE, TILE_MEMORY_END);
  return window;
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

// Each check reports its failures to `faults` and returns false once the
// faults say to stop.

bool check_device_config_writes(std::span<const DeviceConfigWrite> writes, Faults& faults) {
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
      if (!faults.add(invalid_at("unaligned or duplicate device configuration write",
                                 fmt::format("/device_config_writes/{}/offset", position), detail))) {
        return false;
      }
    }
  }
  return true;
}

struct Range {
  std::uint32_t start;
  std::uint32_t end;
  std::size_t segment;

  auto operator<=>(const Range&) const = default;
};

// After sorting by start (then end), any two overlapping ranges imply an
// overlapping pair of neighbours, so one pass over neighbours finds whether
// there is one; each neighbour that overlaps the one before is reported.
bool check_no_overlap(std::uint32_t physical_tile, std::size_t tile_position, std::vector<Range> ranges,
                      Faults& faults) {
  std::ranges::sort(ranges);
  const auto tile_path = fmt::format("/tiles/{}", tile_position);
  for (std::size_t position = 1; position < ranges.size(); ++position) {
    const Range& a = ranges[position - 1];
    const Range& b = ranges[position];
    if (a.end <= b.start) {
      continue;
    }
    // The segment later in the list is the one that collides.
    const auto& [earlier, later] = a.segment < b.segment ? std::pair{a, b} : std::pair{b, a};
    if (!faults.add(invalid_at(
            fmt::format("overlapping segments on tile {}: 0x{:x}..0x{:x} and 0x{:x}..0x{:x}", physical_tile, a.start,
                        a.end, b.start, b.end),
            fmt::format("{}/segments/{}", tile_path, later.segment),
            fmt::format("{}/segments/{} (0x{:x}..0x{:x}) overlaps {}/segments/{} (0x{:x}..0x{:x})", tile_path,
                        later.segment, later.start, later.end, tile_path, earlier.segment, earlier.start,
                        earlier.end)))) {
      return false;
    }
  }
  return true;
}

template <Storage S>
bool check_segments(const BasicTileImage<S>& tile, std::size_t tile_position, Faults& faults) {
  // Segments that occupy no memory cannot overlap anything, nor can those
  // already refused.
  std::vector<Range> occupied;
  for (std::size_t position = 0; position < tile.segments.size(); ++position) {
    const auto& segment = tile.segments[position];
    const auto end = range_end(segment.address, segment.memory_size);
    if (!end) {
      if (!faults.add(invalid_at("segment address overflow",
                                 fmt::format("/tiles/{}/segments/{}", tile_position, position),
                                 fmt::format("address (0x{:x}) + memory_size (0x{:x}) does not fit in 32 bits",
                                             segment.address, segment.memory_size)))) {
        return false;
      }
      continue;
    }
    const bool in_window = in_tile_memory_window(segment.address, *end);
    if (!in_window || segment.data.size() > segment.memory_size) {
      if (!faults.add(invalid_at(
              fmt::format("invalid segment on tile {}: address=0x{:x} end=0x{:x} memory_size={} data_size={}",
                          tile.physical_tile, segment.address, *end, segment.memory_size, segment.data.size()),
              fmt::format("/tiles/{}/segments/{}", tile_position, position),
              in_window ? fmt::format("data of {} bytes is longer than memory_size {}", segment.data.size(),
                                      segment.memory_size)
                        : outside_window(segment.address, *end)))) {
        return false;
      }
      continue;
    }
    if (segment.memory_size != 0) {
      occupied.push_back(Range{.start = segment.address, .end = *end, .segment = position});
    }
  }
  return check_no_overlap(tile.physical_tile, tile_position, std::move(occupied), faults);
}

// Each tile is checked completely before the next one, so a broken segment
// of an earlier tile is reported before a repeated number on a later tile.
template <Storage S>
bool check_tiles(std::span<const BasicTileImage<S>> tiles, Faults& faults) {
  TileIds seen;
  for (std::size_t position = 0; position < tiles.size(); ++position) {
    const auto& tile = tiles[position];
    if (!seen.insert(tile.physical_tile).second &&
        !faults.add(invalid_at(fmt::format("duplicate physical tile {}", tile.physical_tile),
                               fmt::format("/tiles/{}/physical_tile", position),
                               fmt::format("/tiles/{} has the same physical_tile",
                                           first_with_same(tiles, position, &BasicTileImage<S>::physical_tile))))) {
      return false;
    }
    if (!check_segments(tile, position, faults)) {
      return false;
    }
  }
  return true;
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

// One failure per plan at most: its tile, then its steps.
template <Storage S>
bool check_profile_plans(std::span<const BasicTileProfilePlan<S>> plans, const TileIds& tile_ids, Faults& faults) {
  constexpr std::string_view message = "invalid tile profile plan";
  TileIds profile_tile_ids;
  for (std::size_t position = 0; position < plans.size(); ++position) {
    const auto& plan = plans[position];
    std::optional<std::unexpected<PackageError>> failure;
    if (!tile_ids.contains(plan.physical_tile)) {
      failure = invalid_at(std::string(message), fmt::format("/profile_tiles/{}/physical_tile", position),
                           missing_tile(plan.physical_tile));
    } else if (!profile_tile_ids.insert(plan.physical_tile).second) {
      failure = invalid_at(std::string(message), fmt::format("/profile_tiles/{}/physical_tile", position),
                           fmt::format("tile {} already has the plan /profile_tiles/{}", plan.physical_tile,
                                       first_with_same(plans, position, &BasicTileProfilePlan<S>::physical_tile)));
    } else if (const auto step = misnumbered_step(std::span<const BasicProfileStep<S>>(plan.steps))) {
      failure = invalid_at(std::string(message),
                           fmt::format("/profile_tiles/{}/steps/{}/local_index", position, *step),
                           fmt::format("local_index {} at position {}; step i has local_index i",
                                       plan.steps[*step].local_index, *step));
    }
    if (failure && !faults.add(std::move(*failure))) {
      return false;
    }
  }
  return true;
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
bool check_debug_map(const BasicApplication<S>& application, const TileIds& tile_ids, Faults& faults) {
  constexpr std::string_view message = "invalid package debug map";
  for (std::size_t position = 0; position < application.debug_symbols.size(); ++position) {
    if (application.debug_symbols[position].name.empty() &&
        !faults.add(invalid_at(std::string(message), fmt::format("/debug_symbols/{}/name", position),
                               "the name is empty"))) {
      return false;
    }
  }
  for (std::size_t position = 0; position < application.debug_regions.size(); ++position) {
    if (auto fault = debug_region_fault(application.debug_regions[position], tile_ids);
        fault &&
        !faults.add(invalid_at(std::string(message), fmt::format("/debug_regions/{}{}", position, fault->first),
                               std::move(fault->second)))) {
      return false;
    }
  }
  return true;
}

// Why a binding slice is refused, or nothing when it is valid. `path()`
// gives the slice's location, only formed for a fault: most packages have
// none, and many have tens of thousands of slices.
template <Storage S, class Path>
std::optional<std::unexpected<PackageError>> slice_fault(const BasicBinding<S>& binding, const RegionSlice& slice,
                                                        const Path& path, const TileIds& tile_ids) {
  if (slice.size > std::numeric_limits<std::uint32_t>::max()) {
    return invalid_at(fmt::format("binding {} slice is too large", binding.name), path() + "/size",
                      fmt::format("size {} does not fit in 32 bits", slice.size));
  }
  const auto end = range_end(slice.tile_address, static_cast<std::uint32_t>(slice.size));
  if (!end) {
    return invalid_at("binding address overflow", path(),
                      fmt::format("tile_address (0x{:x}) + size (0x{:x}) does not fit in 32 bits", slice.tile_address,
                                  slice.size));
  }
  if (!tile_ids.contains(slice.tile)) {
    return invalid_at(fmt::format("binding {} references invalid tile memory", binding.name), path() + "/tile",
                      missing_tile(slice.tile));
  }
  if (!in_tile_memory_window(slice.tile_address, *end)) {
    return invalid_at(fmt::format("binding {} references invalid tile memory", binding.name), path(),
                      outside_window(slice.tile_address, *end));
  }
  return std::nullopt;
}

// `binding` is element `binding_position` of `list`.
template <Storage S>
bool check_binding_slices(const BasicBinding<S>& binding, std::string_view list, std::size_t binding_position,
                          const TileIds& tile_ids, Faults& faults) {
  for (std::size_t position = 0; position < binding.slices.size(); ++position) {
    const auto path = [&] { return fmt::format("/{}/{}/slices/{}", list, binding_position, position); };
    auto fault = slice_fault(binding, binding.slices[position], path, tile_ids);
    if (fault && !faults.add(std::move(*fault))) {
      return false;
    }
  }
  return true;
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

// For each place, counting inputs, outputs and weights in turn, whether the
// binding there has an empty name or repeats an earlier one. The names seen
// so far are kept in one flat table with open addressing: a node-based set
// would cost an allocation and a cache miss per name, and sorting the hashes
// a pass over them per level, which dominate the reading of a package with
// many bindings. The table is fresh memory in every check, whose first touch
// costs more than its probes: a slot holds a hash and a place, not a name,
// and the table is filled up to two thirds.
template <Storage S>
std::vector<bool> empty_or_repeated_names(std::span<const BasicBindingList<S>> lists) {
  struct Seen {
    std::size_t hash = 0;
    std::size_t place_plus_one = 0;  // 0 while the slot is free
  };
  std::size_t count = 0;
  for (const auto& list : lists) {
    count += list.bindings.size();
  }
  const auto name_at = [&](std::size_t place) -> std::string_view {
    for (const auto& list : lists) {
      if (place < list.bindings.size()) {
        return list.bindings[place].name;
      }
      place -= list.bindings.size();
    }
    return {};
  };
  std::vector<Seen> table(std::bit_ceil(count + count / 2 + 1));
  const std::size_t mask = table.size() - 1;
  std::vector<bool> bad;
  bad.reserve(count);
  std::size_t place_plus_one = 0;
  for (const auto& list : lists) {
    for (const auto& binding : list.bindings) {
      const std::string_view name = binding.name;
      ++place_plus_one;
      if (name.empty()) {
        bad.push_back(true);
        continue;
      }
      const std::size_t hash = std::hash<std::string_view>{}(name);
      std::size_t slot = hash & mask;
      bool repeated = false;
      for (; table[slot].place_plus_one != 0; slot = (slot + 1) & mask) {
        if (table[slot].hash == hash && name_at(table[slot].place_plus_one - 1) == name) {
          repeated = true;
          break;
        }
      }
      if (!repeated) {
        table[slot] = {hash, place_plus_one};
      }
      bad.push_back(repeated);
    }
  }
  return bad;
}

// Names are unique across inputs, outputs and weights together; each
// binding's slices are checked after its name, before the next binding.
template <Storage S>
bool check_bindings(const BasicApplication<S>& application, const TileIds& tile_ids, Faults& faults) {
  const auto lists = binding_lists(application);
  const std::vector<bool> bad_names = empty_or_repeated_names(std::span<const BasicBindingList<S>>(lists));
  std::size_t place = 0;
  for (const auto& list : lists) {
    for (std::size_t position = 0; position < list.bindings.size(); ++position, ++place) {
      const auto& binding = list.bindings[position];
      if (bad_names[place] &&
          !faults.add(invalid_at(
              fmt::format("empty or duplicate binding {}", binding.name),
              fmt::format("/{}/{}/name", list.list, position),
              binding.name.empty()
                  ? std::string("the name is empty")
                  : fmt::format("{} has the same name",
                                first_binding_named(std::span<const BasicBindingList<S>>(lists), binding.name))))) {
        return false;
      }
      if (!check_binding_slices(binding, list.list, position, tile_ids, faults)) {
        return false;
      }
    }
  }
  return true;
}

// The host pages by index; a repeated index keeps the first page's size.
// Empty once the checks are to stop.
template <Storage S>
std::optional<PageSizes> page_table(const BasicHostExchange<S>& exchange, Faults& faults) {
  PageSizes pages;
  for (std::size_t position = 0; position < exchange.pages.size(); ++position) {
    const auto& page = exchange.pages[position];
    if (!pages.emplace(page.index, page.size).second &&
        !faults.add(invalid_at("invalid host page table", fmt::format("/host_exchange/pages/{}/index", position),
                               fmt::format("/host_exchange/pages/{} has the same index {}",
                                           first_with_same(std::span(exchange.pages), position, &HostPage::index),
                                           page.index)))) {
      return std::nullopt;
    }
  }
  for (std::size_t position = 0; position < exchange.attach_order.size(); ++position) {
    const std::uint32_t index = exchange.attach_order[position];
    if (!pages.contains(index) &&
        !faults.add(invalid_at("invalid host page table", fmt::format("/host_exchange/attach_order/{}", position),
                               missing_page(index)))) {
      return std::nullopt;
    }
  }
  return pages;
}

// The command word is only read when there are host calls to start.
template <Storage S>
bool check_startup_slot(const BasicHostExchange<S>& exchange, const PageSizes& pages, Faults& faults) {
  if (exchange.calls.empty()) {
    return true;
  }
  constexpr std::uint64_t command_word_size = 4;
  const auto page = pages.find(exchange.command_page);
  if (page == pages.end()) {
    return faults.add(invalid_at("invalid host startup protocol", "/host_exchange/command_page",
                                 missing_page(exchange.command_page)));
  }
  if (!range_fits<std::uint64_t>(exchange.command_offset, command_word_size, page->second)) {
    return faults.add(
        invalid_at("invalid host startup protocol", "/host_exchange/command_offset",
                   fmt::format("the 4-byte command word at offset {} does not fit in page {} of {} bytes",
                               exchange.command_offset, exchange.command_page, page->second)));
  }
  return true;
}

template <Storage S>
bool check_host_slices(const BasicHostCall<S>& call, std::string_view direction, std::span<const HostSlice> slices,
                       const PageSizes& pages, Faults& faults) {
  for (std::size_t position = 0; position < slices.size(); ++position) {
    const auto& slice = slices[position];
    const auto page = pages.find(slice.page);
    if (page == pages.end()) {
      if (!faults.add(invalid_at(fmt::format("host call {} references missing page", call.name),
                                 fmt::format("/{}/{}/page", direction, position), missing_page(slice.page)))) {
        return false;
      }
    } else if (!range_fits<std::uint64_t>(slice.page_offset, slice.size, page->second) &&
               !faults.add(invalid_at(fmt::format("host call {} exceeds page bounds", call.name),
                                      fmt::format("/{}/{}", direction, position),
                                      fmt::format("page_offset ({}) + size ({}) is beyond page {} of {} bytes",
                                                  slice.page_offset, slice.size, slice.page, page->second)))) {
      return false;
    }
  }
  return true;
}

// Locations are relative to the call.
template <Storage S>
bool check_host_call(const BasicHostCall<S>& call, const PageSizes& pages, Faults& faults) {
  if (call.invocations == 0 &&
      !faults.add(invalid_at(fmt::format("host call {} has no invocations", call.name), "/invocations",
                             "invocations is 0; a call runs at least once"))) {
    return false;
  }
  return faults.add(validate_host_batch_ends(call, "input", call.input_batch_ends, call.inputs.size())) &&
         faults.add(validate_host_batch_ends(call, "output", call.output_batch_ends, call.outputs.size())) &&
         check_host_slices(call, "inputs", call.inputs, pages, faults) &&
         check_host_slices(call, "outputs", call.outputs, pages, faults);
}

template <Storage S>
bool check_host_exchange(const BasicHostExchange<S>& exchange, Faults& faults) {
  const auto pages = page_table(exchange, faults);
  if (!pages || !check_startup_slot(exchange, *pages, faults)) {
    return false;
  }
  for (std::size_t position = 0; position < exchange.calls.size(); ++position) {
    const std::size_t first = faults.listed_count();
    const bool going_on = check_host_call(exchange.calls[position], *pages, faults);
    faults.put_within(first, fmt::format("/host_exchange/calls/{}", position));
    if (!going_on) {
      return false;
    }
  }
  return true;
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

// Applies every rule in order, reporting to `faults`.
template <Storage S>
void check_application(const BasicApplication<S>& application, Faults& faults) {
  if (application.tiles.empty() &&
      !faults.add(invalid_at("application has no tiles", "/tiles", "a package loads at least one tile"))) {
    return;
  }
  const auto tiles = std::span<const BasicTileImage<S>>(application.tiles);
  if (!check_device_config_writes(application.device_config_writes, faults) || !check_tiles(tiles, faults)) {
    return;
  }
  const TileIds tile_ids = tile_ids_of(tiles);
  static_cast<void>(
      check_profile_plans(std::span<const BasicTileProfilePlan<S>>(application.profile_tiles), tile_ids, faults) &&
      check_debug_map(application, tile_ids, faults) && check_bindings(application, tile_ids, faults) &&
      check_host_exchange(application.host_exchange, faults));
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
  Faults faults(1, true);
  check_application(*this, faults);
  auto found = std::move(faults).take();
  if (found.listed.empty()) {
    return {};
  }
  return std::unexpected(std::move(found.listed.front()));
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

template <Storage S>
Result<RuleFailures> rule_failures(const BasicApplication<S>& application, std::size_t max_listed) try {
  Faults faults(max_listed, false);
  check_application(application, faults);
  return std::move(faults).take();
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

template Result<void> Application::validate() const;
template Result<void> ApplicationView::validate() const;
template Result<RuleFailures> rule_failures(const Application&, std::size_t);
template Result<RuleFailures> rule_failures(const ApplicationView&, std::size_t);
template Result<void> validate_host_batch_ends(const HostCall&, std::string_view, std::span<const std::uint32_t>,
                                               std::size_t);
template Result<void> validate_host_batch_ends(const HostCallView&, std::string_view, std::span<const std::uint32_t>,
                                               std::size_t);

}  // namespace zor
