// Where things lie in a package: image spans, binding lists, binding sizes
// and profile slices.
#include <zor/package/layout.hpp>

#include "base/failure.hpp"
#include "base/input_checks.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <unordered_map>

#include <fmt/format.h>

namespace zor {

// The span runs from the lowest segment address to the highest address plus memory_size, with the
// end summed in 64 bits so it cannot wrap: segments at 0x100 of size 0x20 and at 0x80 of size 0x10
// give start 0x80, end 0x120. Segments without data count too.
template <Storage S>
std::optional<ImageSpan> image_span(const BasicTileImage<S>& tile) noexcept {
  if (tile.segments.empty()) {
    return std::nullopt;
  }
  ImageSpan span{.start = tile.segments.front().address, .end = 0};
  for (const BasicSegment<S>& segment : tile.segments) {
    span.start = std::min<std::uint64_t>(span.start, segment.address);
    span.end = std::max(span.end, std::uint64_t{segment.address} + segment.memory_size);
  }
  return span;
}

// The lists come in the fixed order inputs, outputs, weights; find_binding searches in that order.
template <Storage S>
std::array<BasicBindingList<S>, 3> binding_lists(const BasicApplication<S>& application) noexcept {
  return {BasicBindingList<S>{.list = "inputs", .kind = "input", .bindings = application.inputs},
          BasicBindingList<S>{.list = "outputs", .kind = "output", .bindings = application.outputs},
          BasicBindingList<S>{.list = "weights", .kind = "weight", .bindings = application.weights}};
}

template <Storage S>
std::optional<BasicLocatedBinding<S>> find_binding(const BasicApplication<S>& application, std::string_view name) {
  // A name that appears in more than one list is found in the earliest list, and at its first
  // position there.
  for (const auto& list : binding_lists(application)) {
    const auto found = std::ranges::find(list.bindings, name, &BasicBinding<S>::name);
    if (found != list.bindings.end()) {
      return BasicLocatedBinding<S>{
          .binding = &*found, .list = list.list, .position = static_cast<std::size_t>(found - list.bindings.begin())};
    }
  }
  return std::nullopt;
}

// The size is the furthest end of any slice, not the sum of slice sizes: slices at offset 0 of
// size 8 and at offset 4 of size 8 give 12. A binding with no slices has size 0.
template <Storage S>
std::uint64_t binding_size(const BasicBinding<S>& binding) noexcept {
  std::uint64_t size = 0;
  for (const RegionSlice& slice : binding.slices) {
    const std::uint64_t end =
        range_end(slice.file_offset, slice.size).value_or(std::numeric_limits<std::uint64_t>::max());
    size = std::max(size, end);
  }
  return size;
}

// For example binding 2, position 5 gives "/outputs/2/slices/5".
std::string PlanSlice::path() const { return fmt::format("/outputs/{}/slices/{}", binding, position); }

// Finds the output named PROFILE_BINDING and, for each profile plan in plan order, the position of
// the slice holding that plan's physical tile, or nullopt when none does.
template <Storage S>
Result<BasicProfileSlices<S>> profile_slices(const BasicApplication<S>& application) try {
  const auto& outputs = application.outputs;
  const auto binding = std::ranges::find_if(
      outputs, [](const BasicBinding<S>& output) { return std::string_view(output.name) == PROFILE_BINDING; });
  // Without a profile binding, the pointer is null and position equals outputs.size(); the early
  // return leaves plan_slices empty.
  BasicProfileSlices<S> found{.binding = binding == outputs.end() ? nullptr : &*binding,
                              .position = static_cast<std::size_t>(binding - outputs.begin()),
                              .plan_slices = {}};
  if (found.binding == nullptr) {
    return found;
  }
  // Should a tile have several slices, the last one listed holds its
  // counters.
  const auto& slices = found.binding->slices;
  std::unordered_map<std::uint32_t, std::size_t> slice_of_tile;
  slice_of_tile.reserve(slices.size());
  for (std::size_t position = 0; position < slices.size(); ++position) {
    // insert_or_assign lets a later slice replace an earlier one: slices on tiles 3, 5, 3 map tile
    // 3 to position 2.
    slice_of_tile.insert_or_assign(slices[position].tile, position);
  }
  found.plan_slices.reserve(application.profile_tiles.size());
  for (const BasicTileProfilePlan<S>& plan : application.profile_tiles) {
    const auto slice = slice_of_tile.find(plan.physical_tile);
    found.plan_slices.push_back(slice == slice_of_tile.end() ? std::nullopt : std::optional(slice->second));
  }
  return found;
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

// Both storage kinds are instantiated here, since the templates are defined only in this file.
template std::optional<ImageSpan> image_span(const TileImage&) noexcept;
template std::optional<ImageSpan> image_span(const TileImageView&) noexcept;
template std::array<BindingList, 3> binding_lists(const Application&) noexcept;
template std::array<BindingListView, 3> binding_lists(const ApplicationView&) noexcept;
template std::optional<LocatedBinding> find_binding(const Application&, std::string_view);
template std::optional<LocatedBindingView> find_binding(const ApplicationView&, std::string_view);
template std::uint64_t binding_size(const Binding&) noexcept;
template std::uint64_t binding_size(const BindingView&) noexcept;
template Result<ProfileSlices> profile_slices(const Application&);
template Result<ProfileSlicesView> profile_slices(const ApplicationView&);

}  // namespace zor
