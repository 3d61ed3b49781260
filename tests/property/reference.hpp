// Slow, plain answers worked out from the rules of the package format, for
// the differential test to hold every path of the library, zorpkg and the
// Python module against. Nothing here calls the code it is compared with:
// each answer walks the model directly, as a reader of the rules would by
// hand, with no index, no block copy and no shortcut.
#pragma once

#include <zor/package/model.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>
#include <zor/package/warnings.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zor::property::reference {

// A value, or the message (or, where noted, a part of the message) that
// refuses it.
template <class T>
using Expected = std::expected<T, std::string>;

// Two lower-case hex digits per byte.
[[nodiscard]] std::string hex(std::span<const std::uint8_t> bytes);

// The JSON form of a package: an object per record with the model's field
// names in model order, numbers as integers, byte vectors as hex, step and
// activity kinds by name.
[[nodiscard]] nlohmann::ordered_json application_json(const Application& application);

// The tile image: from the lowest segment address to the highest segment
// end, each segment's data at its address, zero elsewhere.
[[nodiscard]] Expected<std::vector<std::uint8_t>> tile_image(const Application& application,
                                                             std::uint32_t physical_tile);

// The addresses [start, end) from a tile's lowest segment address to its
// highest segment end; nothing without segments.
struct Span {
  std::uint64_t start;
  std::uint64_t end;
};
[[nodiscard]] std::optional<Span> image_span(const TileImage& tile);

// zorpkg hexdump's lines for [start, start + size) of a tile's initial
// memory: the address in eight hex digits, sixteen bytes in pairs of hex
// digits ("--" where no segment lies), then the printable ones as
// characters ("." for the others, a blank where no segment lies).
[[nodiscard]] std::string hexdump(const TileImage& tile, std::uint64_t start, std::uint64_t size);

// Why extraction refuses a binding, in the order the conditions are tested.
enum class Refusal : std::uint8_t { TooLarge, NoTile, NoImage, Uncovered, LargerThanTiles, Overflow, Exceeds };

// The host bytes of the input or weight at `binding`: slice by slice, its
// tile's initial memory placed at its file_offset. A slice must lie in its
// tile's image (a slice of size 0 too: a tile without an image has no place
// for it), and every host byte up to the binding's size in a slice of its
// own.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Refusal> extract_binding(const Application& application,
                                                                                const Binding& binding);
// The bytes of output `position` in a run's output buffer.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Refusal> extract_output(const Application& application,
                                                                               std::size_t position,
                                                                               std::span<const std::uint8_t> run);
// Whether the library's description of a refusal names the reason expected
// (by a part of it: a tile without an image may be worded as a slice
// outside the image). refusal_name: the reason for a report.
[[nodiscard]] bool describes(Refusal refusal, std::string_view description);
[[nodiscard]] std::string_view refusal_name(Refusal refusal);

// How a binding's bytes are stored in a .npy file: its dtype's numpy type
// and its shape when they hold exactly its bytes, otherwise flat bytes.
struct NpyForm {
  std::string descr;
  std::vector<std::uint64_t> shape;
};
[[nodiscard]] NpyForm npy_form(const Binding& binding, std::uint64_t byte_count);

// The profile report of a run, as derivation's rules give it, or the
// exact message of the first rule that fails.
[[nodiscard]] Expected<ProfileReport> profile_report(const Application& application, std::span<const std::uint8_t> run,
                                                     std::uint64_t clock_hz);

// The report laid out on one time axis, with its warnings: a counter
// difference above half the counter range goes backward; a run of steps of
// zero length at one counter is one warning; a tile whose counters are all
// zero only that warning. Warnings by tile, then by sample. A sample above
// half the counter range is suspect and, left out, lasts no time.
[[nodiscard]] ProfileTimeline timeline(const ProfileReport& report, TimeOrigin origin,
                                       SuspectSteps suspect = SuspectSteps::LeaveOut);

// The report-wide figures of `report` laid out as `laid_out`.
[[nodiscard]] ProfileSummary summary(const ProfileReport& report, const ProfileTimeline& laid_out);

// Whether `a` comes before `b` as names are ranked: runs of digits by their
// value ("op2" before "op10"), the bytes breaking ties.
[[nodiscard]] bool natural_less(const std::string& a, const std::string& b);

// One event of a trace that the comparison looks at: a step's complete
// event, or a warning's instant one. Times in whole nanoseconds.
struct TraceEvent {
  std::uint64_t track;
  std::string name;
  std::string category;
  std::uint64_t start_ns;
  std::optional<std::uint64_t> duration_ns;
  bool operator==(const TraceEvent&) const = default;
};
struct Trace {
  std::vector<TraceEvent> events;  // per tile: its steps, then its warnings
  std::size_t activities = 0;      // exchange events, inside steps or on tracks of their own
};
[[nodiscard]] Expected<Trace> trace(const ProfileReport& report, const ProfileTimeline& laid_out);

// A warning as the rules give it: its kind, where, and a path its message
// names (the element it repeats or overlaps), if any.
struct ExpectedWarning {
  WarningKind kind;
  std::string location;
  std::string names;
  bool operator==(const ExpectedWarning&) const = default;
};
[[nodiscard]] std::vector<ExpectedWarning> warnings(const Application& application);

// Where the first bytes of `text` that are not UTF-8 lie, if any.
[[nodiscard]] std::optional<Utf8Error> utf8_error(std::string_view text);

}  // namespace zor::property::reference
