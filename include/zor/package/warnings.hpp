// Checks beyond the package rules: values that break no rule, so a loader
// accepts the package, but that are almost certainly wrong (a tensor whose
// shape does not match its bytes, an entry point in no segment). They never
// change whether an application is valid.
#pragma once

#include <zor/package/element_types.hpp>
#include <zor/package/enum_names.hpp>
#include <zor/package/model.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

// What a warning is about. Each kind has a stable name (warning_name) that
// tools print and scripts match.
enum class WarningKind : std::uint8_t {
  // A binding's dtype is not one of known_dtypes().
  UnknownDtype,
  // A binding's shape times its element size differs from its bytes.
  ShapeSizeMismatch,
  // A tile's entry_point or command_address lies outside the tile memory
  // window.
  AddressOutsideTileMemory,
  // A tile's entry_point or command_address lies in the window but in none
  // of the tile's segments.
  AddressOutsideSegments,
  // Two entry points have the same name.
  DuplicateEntryPointName,
  // Two debug symbols have the same name.
  DuplicateDebugSymbolName,
  // Slices of bindings (the same or different ones) share tile memory: one
  // warning per overlapping pair, at the slice listed later, naming the
  // earlier. n slices can make n(n-1)/2 pairs; past OVERLAP_WARNING_LIMIT of
  // them, one last warning of this kind, at the slice where the listing
  // stops, counts the pairs left out.
  OverlappingBindingSlices,
  // The "profile.cycles" output has no slice for a profiled tile, or one
  // whose size is not that of the tile's counters.
  ProfileSliceMismatch,
  // A weight's slice reaches tile memory that no segment of its tile
  // initialises, so the weight's bytes there are unknown when a run starts
  // (extract shows zeros). Inputs and outputs are written at run time.
  UninitialisedWeightSlice,
};

// The most overlapping pairs of binding slices listed one by one.
inline constexpr std::size_t OVERLAP_WARNING_LIMIT = 10'000;

// The stable names of the kinds, in lower case with hyphens.
inline constexpr auto WARNING_NAMES = name_table<WarningKind>({
    {WarningKind::UnknownDtype, "unknown-dtype"},
    {WarningKind::ShapeSizeMismatch, "shape-size-mismatch"},
    {WarningKind::AddressOutsideTileMemory, "address-outside-tile-memory"},
    {WarningKind::AddressOutsideSegments, "address-outside-segments"},
    {WarningKind::DuplicateEntryPointName, "duplicate-entry-point-name"},
    {WarningKind::DuplicateDebugSymbolName, "duplicate-debug-symbol-name"},
    {WarningKind::OverlappingBindingSlices, "overlapping-binding-slices"},
    {WarningKind::ProfileSliceMismatch, "profile-slice-mismatch"},
    {WarningKind::UninitialisedWeightSlice, "uninitialised-weight-slice"},
});

// The stable name of a kind, for example "unknown-dtype".
[[nodiscard]] constexpr std::string_view warning_name(WarningKind kind) noexcept { return WARNING_NAMES.name(kind); }

// One suspicious value: its kind, where it is (a JSON pointer into the
// application, in the style of PackageError::location(), for example
// "/inputs/0/shape") and one line saying what is wrong with the values.
struct Warning {
  // What kind of suspicious value it is.
  WarningKind kind = WarningKind::UnknownDtype;
  // JSON pointer to the value in the application, such as "/inputs/0/shape".
  std::string location{};
  // One line saying what is wrong with the value.
  std::string message{};

  bool operator==(const Warning&) const = default;
};

// Every warning about `application`, which is borrowed for the call, in
// this order: per binding (inputs, outputs, weights) its dtype and shape;
// per tile its entry_point and command_address; duplicate entry point names;
// duplicate debug symbol names; overlapping binding slices; the
// "profile.cycles" slices; weight slices in uninitialised memory. Within
// each, in list order (overlapping slices by the later slice of a pair, then
// the earlier). Safe on any decoded
// application, valid or not (values that break a rule are skipped, not
// warned about), owned or a view's. Fails only with Io when memory runs out.
template <Storage S>
[[nodiscard]] Result<std::vector<Warning>> package_warnings(const BasicApplication<S>& application);

}  // namespace zor
