// Checks beyond the package rules. Each check walks its lists in order and
// reports every suspicious element, not only the first: a person fixing a
// compiler wants to see them all at once. The values come from packages we
// did not write, so every end is computed with an overflow test, and a value
// that breaks a rule is left to validation.
#include <zor/package/element_types.hpp>
#include <zor/package/layout.hpp>
#include <zor/package/quoted.hpp>
#include <zor/package/warnings.hpp>

#include "base/input_checks.hpp"
#include "base/failure.hpp"
#include "model/run_output.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace zor {
namespace {

const std::string& known_dtype_list() {
  static const std::string list = [] {
    std::vector<std::string_view> names;
    for (const auto& type : known_dtypes()) {
      names.push_back(type.dtype);
    }
    return fmt::format("{}", fmt::join(names, ", "));
  }();
  return list;
}

class Warnings {
 public:
  void add(WarningKind kind, std::string location, std::string message) {
    found_.push_back(Warning{.kind = kind, .location = std::move(location), .message = std::move(message)});
  }
  [[nodiscard]] std::vector<Warning> take() && { return std::move(found_); }

 private:
  std::vector<Warning> found_;
};

template <class Binding>
void check_binding_type(const Binding& binding, std::string_view path, Warnings& warnings) {
  const auto element_size = dtype_size(binding.dtype);
  if (!element_size) {
    warnings.add(
        WarningKind::UnknownDtype, fmt::format("{}/dtype", path),
        fmt::format("dtype {} is not a known element type ({})", zor::quoted(binding.dtype), known_dtype_list()));
    return;
  }
  const auto expected = checked_product(*element_size, std::span<const std::uint32_t>(binding.shape));
  const std::uint64_t held = binding_size(binding);
  if (expected == held) {
    return;
  }
  const auto shape_size = expected ? fmt::format("{} bytes", *expected) : std::string("more than 2^64 bytes");
  warnings.add(WarningKind::ShapeSizeMismatch, fmt::format("{}/shape", path),
               fmt::format("shape [{}] of {} is {}, the binding's slices hold {} bytes", fmt::join(binding.shape, ", "),
                           std::string_view(binding.dtype), shape_size, held));
}

template <class Tile>
bool in_some_segment(const Tile& tile, std::uint32_t address) {
  return std::ranges::any_of(tile.segments, [&](const auto& segment) {
    const auto end = range_end(segment.address, segment.memory_size);
    return end && segment.address <= address && address < *end;
  });
}

template <class Tile>
void check_tile_address(const Tile& tile, std::string_view field, std::uint32_t address, std::string_view path,
                        Warnings& warnings) {
  if (address < TILE_MEMORY_BASE || address >= TILE_MEMORY_END) {
    warnings.add(WarningKind::AddressOutsideTileMemory, fmt::format("{}/{}", path, field),
                 fmt::format("{} 0x{:x} of tile {} is outside the tile memory window 0x{:x}..0x{:x}", field, address,
                             tile.physical_tile, TILE_MEMORY_BASE, TILE_MEMORY_END));
  } else if (!in_some_segment(tile, address)) {
    warnings.add(WarningKind::AddressOutsideSegments, fmt::format("{}/{}", path, field),
                 fmt::format("{} 0x{:x} of tile {} lies in none of its {} segments", field, address, tile.physical_tile,
                             tile.segments.size()));
  }
}

// Every element whose name an earlier element of `elements` already has.
template <class Elements>
void check_unique_names(const Elements& elements, std::string_view list, std::string_view what, WarningKind kind,
                        Warnings& warnings) {
  std::unordered_map<std::string_view, std::size_t> first_named;
  first_named.reserve(elements.size());
  for (std::size_t position = 0; position < elements.size(); ++position) {
    const std::string_view name = elements[position].name;
    const auto [first, inserted] = first_named.try_emplace(name, position);
    if (!inserted) {
      warnings.add(kind, fmt::format("/{}/{}/name", list, position),
                   fmt::format("{} name {} is also the name of /{}/{}", what, zor::quoted(name), list, first->second));
    }
  }
}

// One binding slice that occupies tile memory, and where it is listed.
// Placed on one line of all tiles' addresses, tile after tile (address a of
// tile t at t * 2^32 + a), its range is [from, to); as no end passes
// 2^32 - 1, ranges on different tiles never meet.
struct PlacedSlice {
  std::uint32_t tile;
  std::uint32_t start;
  std::uint32_t end;
  std::string_view list;
  std::size_t binding;
  std::size_t slice;

  [[nodiscard]] std::uint64_t from() const { return (std::uint64_t{tile} << 32) | start; }
  [[nodiscard]] std::uint64_t to() const { return (std::uint64_t{tile} << 32) | end; }
  [[nodiscard]] std::string path() const { return fmt::format("/{}/{}/slices/{}", list, binding, slice); }
};

// The slices that occupy tile memory, in the walk over inputs, outputs and
// weights.
template <class App>
std::vector<PlacedSlice> placed_slices(const App& application) {
  std::vector<PlacedSlice> placed;
  for (const auto& list : binding_lists(application)) {
    for (std::size_t binding = 0; binding < list.bindings.size(); ++binding) {
      const auto& slices = list.bindings[binding].slices;
      for (std::size_t position = 0; position < slices.size(); ++position) {
        const auto& slice = slices[position];
        // An empty slice occupies nothing; one too large for 32 bits breaks
        // a rule.
        if (slice.size == 0 || slice.size > std::numeric_limits<std::uint32_t>::max()) {
          continue;
        }
        const auto end = range_end(slice.tile_address, static_cast<std::uint32_t>(slice.size));
        if (end) {
          placed.push_back(PlacedSlice{.tile = slice.tile,
                                       .start = slice.tile_address,
                                       .end = *end,
                                       .list = list.list,
                                       .binding = binding,
                                       .slice = position});
        }
      }
    }
  }
  return placed;
}

// Of values added one at a time, how many lie below a bound, in O(log n)
// per call (a Fenwick tree over the sorted values that will be added).
class CountBelow {
 public:
  explicit CountBelow(std::vector<std::uint64_t> values) : values_(std::move(values)), tree_(values_.size() + 1, 0) {
    std::ranges::sort(values_);
  }

  // `value` must be one of those given to the constructor.
  void add(std::uint64_t value) {
    for (auto node = static_cast<std::size_t>(std::ranges::lower_bound(values_, value) - values_.begin()) + 1;
         node < tree_.size(); node += node & (~node + 1)) {
      ++tree_[node];
    }
  }
  [[nodiscard]] std::uint64_t below(std::uint64_t bound) const {
    return added_among_first(static_cast<std::size_t>(std::ranges::lower_bound(values_, bound) - values_.begin()));
  }
  [[nodiscard]] std::uint64_t at_most(std::uint64_t bound) const {
    return added_among_first(static_cast<std::size_t>(std::ranges::upper_bound(values_, bound) - values_.begin()));
  }

 private:
  [[nodiscard]] std::uint64_t added_among_first(std::size_t count) const {
    std::uint64_t added = 0;
    for (std::size_t node = count; node > 0; node -= node & (~node + 1)) {
      added += tree_[node];
    }
    return added;
  }

  std::vector<std::uint64_t> values_;
  std::vector<std::uint64_t> tree_;
};

// For each slice, how many of the slices before it it overlaps: those that
// start before it ends, less those that end before it starts (each of
// which starts before it ends too).
std::vector<std::uint64_t> earlier_overlap_counts(std::span<const PlacedSlice> placed) {
  std::vector<std::uint64_t> froms;
  std::vector<std::uint64_t> tos;
  froms.reserve(placed.size());
  tos.reserve(placed.size());
  for (const PlacedSlice& slice : placed) {
    froms.push_back(slice.from());
    tos.push_back(slice.to());
  }
  CountBelow started(std::move(froms));
  CountBelow ended(std::move(tos));
  std::vector<std::uint64_t> counts;
  counts.reserve(placed.size());
  for (const PlacedSlice& slice : placed) {
    counts.push_back(started.below(slice.to()) - ended.at_most(slice.from()));
    started.add(slice.from());
    ended.add(slice.to());
  }
  return counts;
}

// Every pair of overlapping slices among `placed`, as (later, earlier)
// positions, sorted. Sweeping the slices by start with the ones still open
// at hand costs O(n log n) plus the pairs found.
std::vector<std::pair<std::size_t, std::size_t>> overlapping_pairs(std::span<const PlacedSlice> placed) {
  std::vector<std::size_t> by_start(placed.size());
  std::iota(by_start.begin(), by_start.end(), std::size_t{0});
  std::ranges::sort(by_start, {}, [&](std::size_t slice) { return placed[slice].from(); });
  const auto ends_later = [&](std::size_t a, std::size_t b) { return placed[a].to() > placed[b].to(); };
  std::vector<std::size_t> open;  // a heap, the slice that ends first on top
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const std::size_t current : by_start) {
    while (!open.empty() && placed[open.front()].to() <= placed[current].from()) {
      std::ranges::pop_heap(open, ends_later);
      open.pop_back();
    }
    for (const std::size_t other : open) {
      pairs.emplace_back(std::max(current, other), std::min(current, other));
    }
    open.push_back(current);
    std::ranges::push_heap(open, ends_later);
  }
  std::ranges::sort(pairs);
  return pairs;
}

// Every overlapping pair is reported at the slice listed later, naming the
// earlier, in list order of the later, then of the earlier; beyond
// OVERLAP_WARNING_LIMIT pairs, one more warning counts the rest. The pairs
// are counted first, so that only those listed are ever gathered.
template <class App>
void check_slice_overlaps(const App& application, Warnings& warnings) {
  const std::vector<PlacedSlice> placed = placed_slices(application);
  const std::vector<std::uint64_t> counts = earlier_overlap_counts(placed);
  std::uint64_t total = 0;
  std::size_t gathered = placed.size();  // the slices whose pairs are gathered, from the first
  for (std::size_t slice = 0; slice < placed.size(); ++slice) {
    total += counts[slice];
    if (total > OVERLAP_WARNING_LIMIT && gathered == placed.size()) {
      gathered = slice + 1;
    }
  }
  auto pairs = overlapping_pairs(std::span(placed).first(gathered));
  if (pairs.size() > OVERLAP_WARNING_LIMIT) {
    pairs.resize(OVERLAP_WARNING_LIMIT);
  }
  for (const auto& [later_position, earlier_position] : pairs) {
    const PlacedSlice& later = placed[later_position];
    const PlacedSlice& earlier = placed[earlier_position];
    const std::uint32_t shared_start = std::max(later.start, earlier.start);
    const std::uint32_t shared_end = std::min(later.end, earlier.end);
    warnings.add(WarningKind::OverlappingBindingSlices, later.path(),
                 fmt::format("0x{:x}..0x{:x} of tile {} overlaps {} (0x{:x}..0x{:x}) at 0x{:x}..0x{:x}", later.start,
                             later.end, later.tile, earlier.path(), earlier.start, earlier.end, shared_start,
                             shared_end));
  }
  if (total > OVERLAP_WARNING_LIMIT) {
    warnings.add(WarningKind::OverlappingBindingSlices, placed[gathered - 1].path(),
                 fmt::format("{} more pairs of overlapping slices, from this slice on, are not listed ({} pairs in "
                             "all, the first {} listed)",
                             total - OVERLAP_WARNING_LIMIT, total, OVERLAP_WARNING_LIMIT));
  }
}

// The slices that profile derivation reads (see profile_slices), of 4
// bytes per counter, one more counter than steps.
template <Storage S>
void check_profile_slices(const BasicApplication<S>& application, const BasicProfileSlices<S>& located,
                          Warnings& warnings) {
  if (located.binding == nullptr) {
    return;
  }
  const std::size_t binding = located.position;
  for (std::size_t position = 0; position < application.profile_tiles.size(); ++position) {
    const auto& plan = application.profile_tiles[position];
    const auto slice = located.plan_slice(position);
    if (!slice) {
      warnings.add(WarningKind::ProfileSliceMismatch, fmt::format("/profile_tiles/{}", position),
                   fmt::format("/outputs/{} ({}) has no slice for tile {}, whose plan has {} steps", binding,
                               zor::quoted(PROFILE_BINDING), plan.physical_tile, plan.steps.size()));
      continue;
    }
    const std::uint64_t steps = plan.steps.size();
    const std::uint64_t size = slice->slice->size;
    if (size % COUNTER_BYTES != 0 || size / COUNTER_BYTES == 0 || size / COUNTER_BYTES - 1 != steps) {
      warnings.add(WarningKind::ProfileSliceMismatch, slice->path() + "/size",
                   fmt::format("size {} does not fit the plan of tile {}: {} steps need {} counters of {} bytes", size,
                               plan.physical_tile, steps, steps + 1, COUNTER_BYTES));
    }
  }
}

// The memory that segments initialise on each tile, as ranges [from, to)
// that neither overlap nor touch, sorted. Tiles with the same number (a
// broken rule) share theirs.
using Initialised = std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>>;

template <class App>
Initialised initialised_memory(const App& application) {
  Initialised initialised;
  for (const auto& image : application.tiles) {
    auto& ranges = initialised[image.physical_tile];
    for (const auto& segment : image.segments) {
      const auto end = range_end(segment.address, segment.memory_size);
      if (end && segment.memory_size > 0) {
        ranges.emplace_back(segment.address, *end);
      }
    }
  }
  for (auto& [tile, ranges] : initialised) {
    std::ranges::sort(ranges);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& range : ranges) {
      if (!merged.empty() && range.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, range.second);
      } else {
        merged.push_back(range);
      }
    }
    ranges = std::move(merged);
  }
  return initialised;
}

// The first address of [start, end) that `ranges` (see Initialised) leave
// out; nothing when they cover it all.
std::optional<std::uint32_t> first_uninitialised(std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges,
                                                 std::uint32_t start, std::uint32_t end) {
  const auto after = std::ranges::upper_bound(ranges, start, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
  if (after == ranges.begin() || std::prev(after)->second <= start) {
    return start;
  }
  const std::uint32_t covered_to = std::prev(after)->second;
  return covered_to >= end ? std::nullopt : std::optional(covered_to);
}

// A weight is read from the memory its slices name, which only segments
// fill before a run: inputs and outputs are written at run time.
template <class App>
void check_weight_initialised(const App& application, Warnings& warnings) {
  if (application.weights.empty()) {
    return;
  }
  const Initialised initialised = initialised_memory(application);
  for (std::size_t binding = 0; binding < application.weights.size(); ++binding) {
    const auto& slices = application.weights[binding].slices;
    for (std::size_t position = 0; position < slices.size(); ++position) {
      const auto& slice = slices[position];
      if (slice.size == 0 || slice.size > std::numeric_limits<std::uint32_t>::max()) {
        continue;
      }
      const auto end = range_end(slice.tile_address, static_cast<std::uint32_t>(slice.size));
      const auto tile = initialised.find(slice.tile);
      // A slice whose end does not fit, or on no tile, breaks a rule.
      if (!end || tile == initialised.end()) {
        continue;
      }
      if (const auto gap = first_uninitialised(tile->second, slice.tile_address, *end)) {
        warnings.add(WarningKind::UninitialisedWeightSlice, fmt::format("/weights/{}/slices/{}", binding, position),
                     fmt::format("weight slice 0x{:x}..0x{:x} on tile {} reaches memory no segment initialises, "
                                 "from 0x{:x}",
                                 slice.tile_address, *end, slice.tile, *gap));
      }
    }
  }
}

template <Storage S>
std::vector<Warning> warnings_of(const BasicApplication<S>& application, const BasicProfileSlices<S>& profile) {
  Warnings warnings;
  for (const auto& list : binding_lists(application)) {
    for (std::size_t position = 0; position < list.bindings.size(); ++position) {
      check_binding_type(list.bindings[position], fmt::format("/{}/{}", list.list, position), warnings);
    }
  }
  for (std::size_t position = 0; position < application.tiles.size(); ++position) {
    const auto& tile = application.tiles[position];
    const auto path = fmt::format("/tiles/{}", position);
    check_tile_address(tile, "entry_point", tile.entry_point, path, warnings);
    check_tile_address(tile, "command_address", tile.command_address, path, warnings);
  }
  check_unique_names(application.entry_points, "entry_points", "entry point", WarningKind::DuplicateEntryPointName,
                     warnings);
  check_unique_names(application.debug_symbols, "debug_symbols", "debug symbol", WarningKind::DuplicateDebugSymbolName,
                     warnings);
  check_slice_overlaps(application, warnings);
  check_profile_slices(application, profile, warnings);
  check_weight_initialised(application, warnings);
  return std::move(warnings).take();
}

}  // namespace

template <Storage S>
Result<std::vector<Warning>> package_warnings(const BasicApplication<S>& application) try {
  const auto profile = profile_slices(application);
  if (!profile) {
    return forward_error(profile);
  }
  return warnings_of(application, *profile);
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

template Result<std::vector<Warning>> package_warnings(const Application&);
template Result<std::vector<Warning>> package_warnings(const ApplicationView&);

}  // namespace zor
