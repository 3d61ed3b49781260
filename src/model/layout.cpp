// Where things lie in a package: image spans, binding lists and profile
// slices.
#include <zor/package/layout.hpp>

#include "base/failure.hpp"

#include <algorithm>
#include <new>
#include <unordered_map>

namespace zor {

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

template <Storage S>
std::array<BasicBindingList<S>, 3> binding_lists(const BasicApplication<S>& application) noexcept {
  return {BasicBindingList<S>{.list = "inputs", .kind = "input", .bindings = application.inputs},
          BasicBindingList<S>{.list = "outputs", .kind = "output", .bindings = application.outputs},
          BasicBindingList<S>{.list = "weights", .kind = "weight", .bindings = application.weights}};
}

template <Storage S>
Result<BasicProfileSlices<S>> profile_slices(const BasicApplication<S>& application) try {
  const auto& outputs = application.outputs;
  const auto binding = std::ranges::find_if(
      outputs, [](const BasicBinding<S>& output) { return std::string_view(output.name) == PROFILE_BINDING; });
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

template std::optional<ImageSpan> image_span(const TileImage&) noexcept;
template std::optional<ImageSpan> image_span(const TileImageView&) noexcept;
template std::array<BindingList, 3> binding_lists(const Application&) noexcept;
template std::array<BindingListView, 3> binding_lists(const ApplicationView&) noexcept;
template Result<ProfileSlices> profile_slices(const Application&);
template Result<ProfileSlicesView> profile_slices(const ApplicationView&);

}  // namespace zor
