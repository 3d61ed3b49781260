// One binding's bytes, from the initial tile memory or from a run's output
// buffer. Offsets and sizes come from packages and buffers we did not make:
// every end is computed with an overflow test, and the result buffer is
// allocated only once every slice has been checked.
#include <zor/package/debug_text.hpp>
#include <zor/package/extract.hpp>
#include <zor/package/profile.hpp>

#include "input_checks.hpp"
#include "message_errors.hpp"
#include "run_output.hpp"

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

namespace zor {
namespace {

// The addresses [start, end) a tile's image spans, in 64 bits so that no end
// wraps; nothing for a tile without segments.
struct ImageSpan {
  // Lowest address of any segment; it starts at the largest 64-bit value so that the first segment
  // always replaces it.
  std::uint64_t start;
  // One past the highest segment byte, counting memory_size rather than the data size. Because it
  // is 64 bits, address 0xFFFFF000 with memory_size 0x2000 gives 0x100001000 instead of wrapping.
  std::uint64_t end;
};

template <Storage S>
std::optional<ImageSpan> image_span(const BasicTileImage<S>& tile) {
  // Without this return, the span would stay start = max, end = 0, which no slice could lie inside
  // but which would read as a real range.
  if (tile.segments.empty()) {
    return std::nullopt;
  }
  ImageSpan span{.start = std::numeric_limits<std::uint64_t>::max(), .end = 0};
  for (const auto& segment : tile.segments) {
    span.start = std::min<std::uint64_t>(span.start, segment.address);
    span.end = std::max(span.end, std::uint64_t{segment.address} + segment.memory_size);
  }
  return span;
}

template <Storage S>
std::string binding_path(const BasicLocatedBinding<S>& located) {
  return fmt::format("/{}/{}", located.list, located.position);
}

// The first run of host bytes that no slice holds, as [start, end), in a
// binding whose slice ends have been checked for overflow; nothing when
// every byte up to binding_size is held.
std::optional<std::pair<std::uint64_t, std::uint64_t>> host_gap(const std::vector<RegionSlice>& slices) {
  std::vector<const RegionSlice*> by_offset;
  by_offset.reserve(slices.size());
  for (const RegionSlice& slice : slices) {
    // Empty slices hold no bytes; keeping one at offset 10 beside a slice 0..4 would report a
    // false gap 4..10.
    if (slice.size != 0) {
      by_offset.push_back(&slice);
    }
  }
  // The order among equal offsets does not matter, since held_up_to only grows by max.
  std::ranges::sort(by_offset, {}, &RegionSlice::file_offset);
  std::uint64_t held_up_to = 0;
  for (const RegionSlice* slice : by_offset) {
    if (slice->file_offset > held_up_to) {
      // Example: slices 0..4 and 8..12 give held_up_to 4 when offset 8 is reached, so the gap is
      // [4, 8).
      return std::pair{held_up_to, slice->file_offset};
    }
    // The sum cannot wrap because slice_sources checked every file_offset + size first. Max keeps
    // a contained slice, such as 2..3 inside 0..8, from shrinking the held prefix.
    held_up_to = std::max(held_up_to, slice->file_offset + slice->size);
  }
  return std::nullopt;
}

// Checks that the binding's host bytes can be gathered: every slice ends
// within 64 bits and the machine word, lies in its tile's image, and
// together the slices hold every host byte. Returns the tile image of each
// slice, in slice order.
template <Storage S>
Result<std::vector<const BasicTileImage<S>*>> slice_sources(const BasicApplication<S>& application,
                                                            const BasicLocatedBinding<S>& located) {
  const BasicBinding<S>& binding = *located.binding;
  // Built once so each slice's tile lookup is constant time, rather than a scan of all tiles per
  // slice.
  std::unordered_map<std::uint32_t, const BasicTileImage<S>*> tile_of_number;
  tile_of_number.reserve(application.tiles.size());
  for (const auto& tile : application.tiles) {
    tile_of_number.try_emplace(tile.physical_tile, &tile);  // the first tile of a number, as tile_image does
  }
  std::vector<const BasicTileImage<S>*> sources;
  sources.reserve(binding.slices.size());
  for (std::size_t position = 0; position < binding.slices.size(); ++position) {
    const RegionSlice& slice = binding.slices[position];
    const auto path = fmt::format("{}/slices/{}", binding_path(located), position);
    // The host end must also fit size_t, because extract_binding casts file_offset and size to
    // size_t for subspan.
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
    const auto image = image_span(*tile->second);
    const auto memory_end = range_end(std::uint64_t{slice.tile_address}, slice.size);
    // A size-0 slice copies nothing, so its address is not checked against the image. The
    // comparison is in 64 bits, so an end of exactly 2^32 is allowed when the image reaches it.
    if (slice.size != 0 && (!image || !memory_end || slice.tile_address < image->start || *memory_end > image->end)) {
      const auto image_text =
          image ? fmt::format("0x{:x}..0x{:x}", image->start, image->end) : std::string("nothing (no segments)");
      return invalid_at(
          fmt::format("binding {} has a slice outside the image of tile {}", zor::quoted(binding.name), slice.tile),
          path,
          fmt::format("tile_address 0x{:x} + size 0x{:x} reaches 0x{:x}; the image spans {}", slice.tile_address,
                      slice.size, memory_end.value_or(std::numeric_limits<std::uint64_t>::max()), image_text));
    }
    sources.push_back(tile->second);
  }
  // Runs after the loop, so every slice's host end has passed the overflow test that host_gap
  // relies on.
  if (const auto gap = host_gap(binding.slices)) {
    return invalid_at(
        fmt::format("binding {} has host bytes that no slice holds", zor::quoted(binding.name)),
        binding_path(located) + "/slices",
        fmt::format("bytes {}..{} of its {} bytes lie in no slice", gap->first, gap->second, binding_size(binding)));
  }
  return sources;
}

}  // namespace

template <Storage S>
std::optional<BasicLocatedBinding<S>> find_binding(const BasicApplication<S>& application, std::string_view name) {
  // Searched in this order, so a name used in both inputs and weights resolves to the input.
  const std::array lists{std::pair{std::string_view("inputs"), &application.inputs},
                         std::pair{std::string_view("outputs"), &application.outputs},
                         std::pair{std::string_view("weights"), &application.weights}};
  for (const auto& [list, bindings] : lists) {
    // Only the first binding of a name in each list is found; later duplicates are never returned.
    const auto found = std::ranges::find(*bindings, name, &BasicBinding<S>::name);
    if (found != bindings->end()) {
      return BasicLocatedBinding<S>{
          .binding = &*found, .list = list, .position = static_cast<std::size_t>(found - bindings->begin())};
    }
  }
  return std::nullopt;
}

template <Storage S>
void copy_initial_memory(const BasicTileImage<S>& tile, std::uint32_t address, std::span<std::uint8_t> bytes) noexcept {
  // Zeroing first means bytes covered by no segment data read as zero. That includes memory beyond
  // a segment's data but within its memory_size.
  std::ranges::fill(bytes, std::uint8_t{0});
  const std::uint64_t start = address;
  // In 64 bits, so address 0xFFFFFFF0 with 32 bytes ends at 0x100000010 without wrapping.
  const std::uint64_t end = start + bytes.size();
  for (const auto& segment : tile.segments) {
    const std::uint64_t data_start = segment.address;
    // Only the bytes the segment carries are copied; the rest of its memory_size stays zero from
    // the fill.
    const std::uint64_t data_end = data_start + segment.data.size();
    // The intersection of the requested and the data range. Example: request 0x100..0x110 and data
    // 0x108..0x128 give 0x108..0x110. Data bytes 0..8 go to output bytes 8..16.
    const std::uint64_t from = std::max(start, data_start);
    const std::uint64_t to = std::min(end, data_end);
    // Segments are applied in order, so where two overlap, the later one's bytes win.
    if (from < to) {
      std::copy(segment.data.begin() + static_cast<std::ptrdiff_t>(from - data_start),
                segment.data.begin() + static_cast<std::ptrdiff_t>(to - data_start),
                bytes.begin() + static_cast<std::ptrdiff_t>(from - start));
    }
  }
}

template <Storage S>
Result<std::vector<std::uint8_t>> extract_binding(const BasicApplication<S>& application, std::string_view name) try {
  const auto located = find_binding(application, name);
  if (!located) {
    return invalid_at(fmt::format("no binding named {}", zor::quoted(name)), "",
                      "no input, output or weight has this name");
  }
  // Outputs have no initial contents in the package; extract_output reads them from a run's
  // buffer.
  if (located->list == "outputs") {
    return invalid_at(fmt::format("binding {} is an output", zor::quoted(name)), binding_path(*located),
                      "its bytes are in a run's output buffer, not in the package");
  }
  // Every slice is checked before the result buffer is allocated, so a bad package fails without a
  // large allocation.
  const auto sources = slice_sources(application, *located);
  if (!sources) {
    return std::unexpected(sources.error());
  }
  const auto& slices = located->binding->slices;
  // Slices not written below stay zero, though host_gap has confirmed that the slices cover the
  // host bytes.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(binding_size(*located->binding)));
  for (std::size_t position = 0; position < slices.size(); ++position) {
    const RegionSlice& slice = slices[position];
    copy_initial_memory(
        *(*sources)[position], slice.tile_address,
        std::span(bytes).subspan(static_cast<std::size_t>(slice.file_offset), static_cast<std::size_t>(slice.size)));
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
    // Searching the other lists only improves the message, telling the caller that the name
    // belongs to an input or weight.
    const auto elsewhere = find_binding(application, name);
    return invalid_at(
        fmt::format("no output named {}", zor::quoted(name)), "/outputs",
        elsewhere ? fmt::format("{} has this name; a run's output buffer holds only outputs", binding_path(*elsewhere))
                  : std::string("no output binding has this name"));
  }
  const auto position = static_cast<std::size_t>(output - outputs.begin());
  // The byte offset of this output in the run buffer, which the message below describes as
  // following the outputs before it; its failure is passed on unchanged.
  const auto base = output_binding_base(outputs, position);
  if (!base) {
    return std::unexpected(base.error());
  }
  const std::uint64_t size = binding_size(*output);
  const auto end = range_end(*base, size);
  // range_end catches a wrapping base + size; the second test rejects a buffer shorter than the
  // binding's end.
  if (!end || *end > run_output.size()) {
    return invalid_at(fmt::format("binding {} exceeds runtime output", zor::quoted(name)),
                      fmt::format("/outputs/{}", position),
                      fmt::format("its {} bytes start at byte {} (after the outputs before it), the buffer holds {} "
                                  "bytes",
                                  size, *base, run_output.size()));
  }
  const auto bytes = run_output.subspan(static_cast<std::size_t>(*base), static_cast<std::size_t>(size));
  // Copies the bytes, so the result does not depend on run_output's lifetime.
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

// Explicit instantiations for the owning and the view storage, so the templates can be defined in
// this file only.
template std::optional<LocatedBinding> find_binding(const Application&, std::string_view);
template std::optional<LocatedBindingView> find_binding(const ApplicationView&, std::string_view);
template void copy_initial_memory(const TileImage&, std::uint32_t, std::span<std::uint8_t>) noexcept;
template void copy_initial_memory(const TileImageView&, std::uint32_t, std::span<std::uint8_t>) noexcept;
template Result<std::vector<std::uint8_t>> extract_binding(const Application&, std::string_view);
template Result<std::vector<std::uint8_t>> extract_binding(const ApplicationView&, std::string_view);
template Result<std::vector<std::uint8_t>> extract_output(const Application&, std::string_view,
                                                          std::span<const std::uint8_t>);
template Result<std::vector<std::uint8_t>> extract_output(const ApplicationView&, std::string_view,
                                                          std::span<const std::uint8_t>);

}  // namespace zor
