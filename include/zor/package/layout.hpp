// Where things lie in a package: the addresses a tile's image spans, the
// initial memory its segments leave, the three lists of bindings and the
// host bytes of a binding, and where a profiled run leaves each tile's cycle
// counters. Every reader of a
// package that needs one of these asks here, so that they all agree.
//
// Every function takes an owned application or a view's (ApplicationView,
// see package_view.hpp) and is the same code for both.
#pragma once

#include <zor/package/model.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

// The addresses [start, end) a tile's image spans: from its lowest segment
// address to its highest segment end. In 64 bits, so that no end wraps even
// for a segment that breaks the rules (end is at most 2^33 - 2).
struct ImageSpan {
  std::uint64_t start = 0;  // lowest segment address
  std::uint64_t end = 0;    // highest segment end

  bool operator==(const ImageSpan&) const = default;
};

// The span of `tile`'s segments, every segment taking part whatever its
// flags, data or size (a segment of memory_size 0 still sets start and
// end); nothing for a tile without segments. Not cut to the tile memory
// window.
template <Storage S>
[[nodiscard]] std::optional<ImageSpan> image_span(const BasicTileImage<S>& tile) noexcept;

// The initial memory of one tile as its segments leave it: the segments'
// data where they have data, zero everywhere else (beyond a segment's data,
// between segments, outside every segment). Where the data of segments
// overlap (a package that breaks a rule), the one later in the list wins.
// Indexed once, in time O(n log n) for n segments, so that a copy costs in
// proportion to its bytes and the log of n whatever the segments are.
// Borrows the tile's data: valid as long as the tile, and for a view the
// bytes under it, are.
template <Storage S>
class InitialMemory {
 public:
  // Fails with Io when memory runs out.
  [[nodiscard]] static Result<InitialMemory> index(const BasicTileImage<S>& tile);

  // Copies the memory at [address, address + bytes.size()) into `bytes`;
  // addresses past 2^32 - 1 belong to no segment.
  void copy(std::uint32_t address, std::span<std::uint8_t> bytes) const noexcept;

 private:
  InitialMemory() = default;

  // A run of addresses [start, end) whose bytes come from one segment's
  // data, which is at `data` for `start`. Pieces are in address order and
  // do not overlap.
  struct Piece {
    std::uint64_t start;
    std::uint64_t end;
    const std::uint8_t* data;
  };
  std::vector<Piece> pieces_;
};
using InitialMemoryView = InitialMemory<Borrowed>;

// One of the three lists of bindings of an application.
template <Storage S>
struct BasicBindingList {
  // The field that holds it, as locations name it: "inputs", "outputs" or
  // "weights".
  std::string_view list;
  // What one of its bindings is: "input", "output" or "weight".
  std::string_view kind;
  // Points into the application.
  std::span<const BasicBinding<S>> bindings;
};
using BindingList = BasicBindingList<Owned>;
using BindingListView = BasicBindingList<Borrowed>;

// Inputs, outputs and weights, in that order: the order in which binding
// names are checked for uniqueness and looked up. Valid as long as the
// application's binding lists are not changed.
template <Storage S>
[[nodiscard]] std::array<BasicBindingList<S>, 3> binding_lists(const BasicApplication<S>& application) noexcept;

// Where a binding is listed.
template <Storage S>
struct BasicLocatedBinding {
  const BasicBinding<S>* binding;  // points into the application it was found in
  std::string_view list;           // "inputs", "outputs" or "weights"
  std::size_t position;            // index within that list
};
using LocatedBinding = BasicLocatedBinding<Owned>;
using LocatedBindingView = BasicLocatedBinding<Borrowed>;

// The first binding named `name` in inputs, outputs and weights, in that
// order, or nothing. The pointer is valid as long as the application's
// binding lists are not changed.
template <Storage S>
[[nodiscard]] std::optional<BasicLocatedBinding<S>> find_binding(const BasicApplication<S>& application,
                                                                 std::string_view name);

// The byte size of a binding on the host side: the highest
// `file_offset + size` over its slices, saturating at 2^64 - 1; 0 without
// slices. A run's output buffer holds the outputs one after another, each
// of this size.
template <Storage S>
[[nodiscard]] std::uint64_t binding_size(const BasicBinding<S>& binding) noexcept;

// The output binding through which a profiled run returns its cycle
// counters, and the width of one counter: a plan of n steps has n + 1
// counters, one as each step starts and one as the last step ends.
inline constexpr std::string_view PROFILE_BINDING = "profile.cycles";
inline constexpr std::size_t COUNTER_BYTES = 4;  // little-endian, unsigned

// The slice of the profile binding that holds one plan's counters, and
// where it is listed.
struct PlanSlice {
  const RegionSlice* slice;  // points into the application
  std::size_t binding;       // the profile binding's position in `outputs`
  std::size_t position;      // the slice's position among the binding's slices

  // Its location, "/outputs/<binding>/slices/<position>".
  [[nodiscard]] std::string path() const;
};

// Where each profile plan's counters lie among the outputs.
template <Storage S>
struct BasicProfileSlices {
  // The first output named PROFILE_BINDING; null when no output has the
  // name. Points into the application.
  const BasicBinding<S>* binding = nullptr;
  // Its position in `outputs`; outputs.size() when there is none.
  std::size_t position = 0;
  // For each plan of `profile_tiles`, in order, the position among the
  // binding's slices of the one that holds the plan's counters: the last
  // slice listed on the plan's tile, or nothing when none lies there. Empty
  // when there is no binding.
  std::vector<std::optional<std::size_t>> plan_slices;

  // The slice that holds the counters of the plan at `plan` in
  // `profile_tiles`, or nothing when none does (or there is no binding).
  [[nodiscard]] std::optional<PlanSlice> plan_slice(std::size_t plan) const {
    if (binding == nullptr || !plan_slices[plan]) {
      return std::nullopt;
    }
    const std::size_t slice = *plan_slices[plan];
    return PlanSlice{.slice = &binding->slices[slice], .binding = position, .position = slice};
  }
};
using ProfileSlices = BasicProfileSlices<Owned>;
using ProfileSlicesView = BasicProfileSlices<Borrowed>;

// The profile slices of `application`, found in time proportional to the
// binding's slices and the plans. Fails with Io when memory runs out.
template <Storage S>
[[nodiscard]] Result<BasicProfileSlices<S>> profile_slices(const BasicApplication<S>& application);

}  // namespace zor
