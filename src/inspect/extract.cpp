// One binding's bytes, from the initial tile memory or from a run's output
// buffer. Offsets and sizes come from packages and buffers we did not make:
// every end is computed with an overflow test, and the result buffer is
// allocated only once every slice has been checked.
#include <zor/package/extract.hpp>
#include <zor/package/layout.hpp>
#include <zor/package/quoted.hpp>
#include <zor/package/suggest.hpp>

#include "base/input_checks.hpp"
#include "base/failure.hpp"
#include "model/run_output.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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

// The image span cut to the tile memory window, so that a broken segment
// cannot make a slice, and the buffer gathered from it, reach gigabytes;
// nothing for a tile without segments or whose image lies outside the window.
template <Storage S>
std::optional<ImageSpan> span_in_window(const BasicTileImage<S>& tile) {
  auto span = image_span(tile);
  if (!span) {
    return std::nullopt;
  }
  span->start = std::max<std::uint64_t>(span->start, TILE_MEMORY_BASE);
  span->end = std::min<std::uint64_t>(span->end, TILE_MEMORY_END);
  if (span->start >= span->end) {
    return std::nullopt;
  }
  return span;
}

template <Storage S>
std::string binding_path(const BasicLocatedBinding<S>& located) {
  return fmt::format("/{}/{}", located.list, located.position);
}

// The first run of host bytes that no slice holds, as [start, end), in a
// binding of `size` (binding_size) bytes whose slice ends have been checked
// for overflow; nothing when every byte up to `size` is held. An empty slice
// holds nothing, yet its file_offset counts in binding_size: the bytes below
// it are a gap unless other slices hold them.
std::optional<std::pair<std::uint64_t, std::uint64_t>> host_gap(const std::vector<RegionSlice>& slices,
                                                                 std::uint64_t size) {
  std::vector<const RegionSlice*> by_offset;
  by_offset.reserve(slices.size());
  for (const RegionSlice& slice : slices) {
    if (slice.size != 0) {
      by_offset.push_back(&slice);
    }
  }
  std::ranges::sort(by_offset, {}, &RegionSlice::file_offset);
  std::uint64_t held_up_to = 0;
  for (const RegionSlice* slice : by_offset) {
    if (slice->file_offset > held_up_to) {
      return std::pair{held_up_to, slice->file_offset};
    }
    held_up_to = std::max(held_up_to, slice->file_offset + slice->size);
  }
  if (held_up_to < size) {
    return std::pair{held_up_to, size};
  }
  return std::nullopt;
}

// Checks that the binding's host bytes can be gathered: every slice ends
// within 64 bits and the machine word, lies in its tile's image, together
// the slices hold every host byte, and they hold no more than the memory of
// their tiles. Returns the tile image of each slice, in slice order.
template <Storage S>
Result<std::vector<const BasicTileImage<S>*>> slice_sources(const BasicApplication<S>& application,
                                                            const BasicLocatedBinding<S>& located) {
  const BasicBinding<S>& binding = *located.binding;
  std::unordered_map<std::uint32_t, const BasicTileImage<S>*> tile_of_number;
  tile_of_number.reserve(application.tiles.size());
  for (const auto& tile : application.tiles) {
    tile_of_number.try_emplace(tile.physical_tile, &tile);  // the first tile of a number, as tile_image does
  }
  // The image span of each tile a slice lies on, worked out once per tile.
  std::unordered_map<std::uint32_t, std::optional<ImageSpan>> spans;
  std::vector<const BasicTileImage<S>*> sources;
  sources.reserve(binding.slices.size());
  for (std::size_t position = 0; position < binding.slices.size(); ++position) {
    const RegionSlice& slice = binding.slices[position];
    const auto path = fmt::format("{}/slices/{}", binding_path(located), position);
    const auto host_end = range_end(slice.file_offset, slice.size);
    if (!host_end || !std::in_range<std::size_t>(*host_end)) {
      return invalid_at(
          fmt::format("binding {} is too large to extract", zor::quoted(binding.name)), path,
          fmt::format("file_offset ({}) + size ({}) is beyond the address space", slice.file_offset, slice.size));
    }
    const auto tile = tile_of_number.find(slice.tile);
    if (tile == tile_of_number.end()) {
      return invalid_at(fmt::format("binding {} has a slice on a tile without an image", zor::quoted(binding.name)),
                        path + "/tile", fmt::format("no tile image has physical_tile {}", slice.tile));
    }
    const auto [span, first_on_tile] = spans.try_emplace(slice.tile);
    if (first_on_tile) {
      span->second = span_in_window(*tile->second);
    }
    const auto& image = span->second;
    const auto memory_end = range_end(std::uint64_t{slice.tile_address}, slice.size);
    // An empty slice too: it names a place in its tile's image, and a tile
    // without one has nothing to gather from.
    if (!image || !memory_end || slice.tile_address < image->start || *memory_end > image->end) {
      const auto image_text = image                             ? fmt::format("0x{:x}..0x{:x}", image->start, image->end)
                              : tile->second->segments.empty() ? std::string("nothing (no segments)")
                                                               : std::string("nothing in the tile memory window");
      return invalid_at(
          fmt::format("binding {} has a slice outside the image of tile {}", zor::quoted(binding.name), slice.tile),
          path,
          fmt::format("tile_address 0x{:x} + size 0x{:x} reaches 0x{:x}; the image spans {}", slice.tile_address,
                      slice.size, memory_end.value_or(std::numeric_limits<std::uint64_t>::max()), image_text));
    }
    sources.push_back(tile->second);
  }
  if (const auto gap = host_gap(binding.slices, binding_size(binding))) {
    return invalid_at(
        fmt::format("binding {} has host bytes that no slice holds", zor::quoted(binding.name)),
        binding_path(located) + "/slices",
        fmt::format("bytes {}..{} of its {} bytes lie in no slice", gap->first, gap->second, binding_size(binding)));
  }
  // Each host byte has a place of its own in tile memory unless slices
  // overlap there; a binding larger than its tiles' memory can only repeat
  // bytes, and a few slices of a small package could otherwise demand
  // gigabytes.
  const std::uint64_t tile_memory = std::uint64_t{spans.size()} * TILE_MEMORY_SIZE;
  if (binding_size(binding) > tile_memory) {
    return invalid_at(fmt::format("binding {} is larger than the memory of its tiles", zor::quoted(binding.name)),
                      binding_path(located) + "/slices",
                      fmt::format("its {} bytes lie on tiles whose memory holds {} bytes", binding_size(binding),
                                  tile_memory));
  }
  return sources;
}

// What to say of a name that no binding has: the nearest name, if one is
// near, and the names there are (the first few of a long list).
template <Storage S>
std::string known_bindings(const BasicApplication<S>& application, std::string_view name) {
  std::vector<std::string_view> names;
  for (const auto& list : binding_lists(application)) {
    for (const auto& binding : list.bindings) {
      names.push_back(binding.name);
    }
  }
  std::string detail = "no input, output or weight has this name";
  if (const auto nearest = nearest_name(name, names)) {
    detail += fmt::format(" (did you mean {}?)", zor::quoted(*nearest));
  }
  constexpr std::size_t listed = 10;
  std::vector<std::string> shown;
  for (const auto known : std::span(names).first(std::min(names.size(), listed))) {
    shown.push_back(zor::quoted(known));
  }
  if (names.empty()) {
    return detail + "; the package has no bindings";
  }
  detail += fmt::format("; the bindings are {}", fmt::join(shown, ", "));
  if (names.size() > listed) {
    detail += fmt::format(" and {} more", names.size() - listed);
  }
  return detail;
}

}  // namespace

template <Storage S>
Result<std::vector<std::uint8_t>> extract_binding(const BasicApplication<S>& application, std::string_view name) try {
  const auto located = find_binding(application, name);
  if (!located) {
    return invalid_at(fmt::format("no binding named {}", zor::quoted(name)), "", known_bindings(application, name));
  }
  if (located->list == "outputs") {
    return invalid_at(fmt::format("binding {} is an output", zor::quoted(name)), binding_path(*located),
                      "its bytes are in a run's output buffer, not in the package");
  }
  const auto sources = slice_sources(application, *located);
  if (!sources) {
    return forward_error(sources);
  }
  const auto& slices = located->binding->slices;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(binding_size(*located->binding)));
  std::unordered_map<const BasicTileImage<S>*, InitialMemory<S>> memories;
  for (std::size_t position = 0; position < slices.size(); ++position) {
    const RegionSlice& slice = slices[position];
    const auto* tile = (*sources)[position];
    auto memory = memories.find(tile);
    if (memory == memories.end()) {
      auto indexed = InitialMemory<S>::index(*tile);
      if (!indexed) {
        return forward_error(std::move(indexed));
      }
      memory = memories.emplace(tile, std::move(*indexed)).first;
    }
    memory->second.copy(slice.tile_address, std::span(bytes).subspan(static_cast<std::size_t>(slice.file_offset),
                                                                       static_cast<std::size_t>(slice.size)));
  }
  return bytes;
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

template <Storage S>
Result<std::vector<std::uint8_t>> extract_output(const BasicApplication<S>& application, std::string_view name,
                                                 std::span<const std::uint8_t> run_output) try {
  const auto& outputs = application.outputs;
  const auto output = std::ranges::find(outputs, name, &BasicBinding<S>::name);
  if (output == outputs.end()) {
    const auto elsewhere = find_binding(application, name);
    return invalid_at(
        fmt::format("no output named {}", zor::quoted(name)), "/outputs",
        elsewhere ? fmt::format("{} has this name; a run's output buffer holds only outputs", binding_path(*elsewhere))
                  : std::string("no output binding has this name"));
  }
  const auto position = static_cast<std::size_t>(output - outputs.begin());
  const auto base = output_binding_base(outputs, position);
  if (!base) {
    return forward_error(base);
  }
  const std::uint64_t size = binding_size(*output);
  if (!range_fits<std::uint64_t>(*base, size, run_output.size())) {
    return invalid_at(fmt::format("binding {} exceeds runtime output", zor::quoted(name)),
                      fmt::format("/outputs/{}", position),
                      fmt::format("its {} bytes start at byte {} (after the outputs before it), the buffer holds {} "
                                  "bytes",
                                  size, *base, run_output.size()));
  }
  const auto bytes = run_output.subspan(static_cast<std::size_t>(*base), static_cast<std::size_t>(size));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

template Result<std::vector<std::uint8_t>> extract_binding(const Application&, std::string_view);
template Result<std::vector<std::uint8_t>> extract_binding(const ApplicationView&, std::string_view);
template Result<std::vector<std::uint8_t>> extract_output(const Application&, std::string_view,
                                                          std::span<const std::uint8_t>);
template Result<std::vector<std::uint8_t>> extract_output(const ApplicationView&, std::string_view,
                                                          std::span<const std::uint8_t>);

}  // namespace zor
