// What differs between two packages, or two profile reports, field by field:
// the differences a person looks for, with their JSON paths, rather than a
// comparison of their text forms.
#pragma once

#include <zor/package/model.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zor {

// One difference between an old value (a) and a new value (b).
struct Difference {
  // The kinds of difference.
  enum class Kind : std::uint8_t {
    // A number, text or enumerator has another value.
    Changed,
    // A list element that only b has.
    Added,
    // A list element that only a has.
    Removed,
    // Bytes of a byte field differ (a run of them, see below), or one side
    // has more bytes than the other.
    Bytes,
  };

  // What differs here.
  Kind kind = Kind::Changed;
  // A JSON pointer in the field names of zorpkg's JSON form, for example
  // "/tiles/5/entry_point"; for Added and Removed the element's own path
  // (b's index for Added, a's for Removed).
  std::string path{};
  // Changed: both values as zorpkg's human output shows them (addresses in
  // hex, texts quoted, enumerators by name). Added and Removed: the element
  // in short (its record name and first field) on its side. Bytes: the
  // first differing byte on each side ("0x12"), or empty on the side that
  // has no bytes there.
  std::string before{};
  std::string after{};  // the same for b
  // Bytes only: the first offset of the run within the field, the offset
  // past its last differing byte, and how many bytes in between differ.
  // Runs closer than a few equal bytes are merged, so a changed block gives
  // one difference. Bytes only one side has form a run of their own, all
  // counted as differing.
  std::uint64_t offset = 0;
  std::uint64_t end = 0;        // past the run's last differing byte
  std::uint64_t differing = 0;  // differing bytes in [offset, end)
  // The tile address of `offset` when the field is a segment's data (that
  // segment's address in a).
  std::optional<std::uint32_t> address{};

  bool operator==(const Difference&) const = default;
};

// Totals over a list of differences.
struct DifferenceCounts {
  std::size_t changed = 0;    // differences of kind Changed
  std::size_t added = 0;      // of kind Added
  std::size_t removed = 0;    // of kind Removed
  std::size_t byte_runs = 0;  // of kind Bytes
  std::uint64_t bytes = 0;    // differing bytes over all runs

  bool operator==(const DifferenceCounts&) const = default;
};

// Every difference between a and b, in the order of the fields and lists
// of the model; list elements are matched by position. Both are borrowed for
// the call. Byte fields are compared block-wise at the speed of a memory
// comparison, allocating nothing per byte. Fails only with Io when memory
// runs out.
[[nodiscard]] Result<std::vector<Difference>> diff(const Application& a, const Application& b);
// Of two views (see package_view.hpp): the bytes are compared where they
// lie, nothing of them is copied.
[[nodiscard]] Result<std::vector<Difference>> diff(const ApplicationView& a, const ApplicationView& b);
// Of two profile reports, in the same way.
[[nodiscard]] Result<std::vector<Difference>> diff(const ProfileReport& a, const ProfileReport& b);

// How many differences of each kind `differences` holds, and their differing
// bytes.
[[nodiscard]] DifferenceCounts count_differences(const std::vector<Difference>& differences) noexcept;

// One line for people, for example
// "/tiles/5/segments/0/data: 1 byte differs at 0x4c1f4 (0x12 -> 0x13)" or
// "/tiles/0/entry_point: 0x4c000 -> 0x4c010".
[[nodiscard]] std::string difference_line(const Difference& difference);

// The tile address of the byte at `offset` in a Bytes difference's field
// (its `offset` or `end`, say): the segment's address plus `offset` when the
// field is a segment's data; nothing for other fields, or past 2^64 - 1.
// The line names bytes by these addresses.
[[nodiscard]] std::optional<std::uint64_t> byte_address(const Difference& difference, std::uint64_t offset) noexcept;

}  // namespace zor
