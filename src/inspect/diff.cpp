// A walk over two models at once, driven by the field tables, so that every
// field the model has is compared without a list of them here. Paths are
// built in one buffer that grows and shrinks with the walk; text is made
// only for what differs.
#include <zor/package/diff.hpp>
#include <zor/package/fields.hpp>
#include <zor/package/quoted.hpp>

#include "base/failure.hpp"
#include "base/input_checks.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace zor {
namespace {

// Byte fields are compared in blocks of this size with one memory
// comparison each; only a block that differs is looked at byte by byte.
constexpr std::size_t COMPARED_BLOCK = 4096;
// Differing bytes separated by fewer equal bytes than this belong to one run.
constexpr std::uint64_t RUN_GAP = 16;

// is_list is true only for std::vector specializations. compare tests is_bytes before is_list, so
// a byte type is never walked as a list of elements.
template <class T>
inline constexpr bool is_list = false;
template <class T>
inline constexpr bool is_list<std::vector<T>> = true;

// Byte fields and texts, owned or borrowed.
template <class T>
inline constexpr bool is_bytes = std::is_same_v<T, Owned::Bytes> || std::is_same_v<T, Borrowed::Bytes>;
template <class T>
inline constexpr bool is_text = std::is_same_v<T, Owned::Text> || std::is_same_v<T, Borrowed::Text>;
template <class T>
inline constexpr bool is_segment = std::is_same_v<T, Segment> || std::is_same_v<T, SegmentView>;

// Fields whose numbers are tile addresses, shown in hex.
bool is_address(std::string_view field) {
  // Numbers under these field names print in hex; value 4096 in "address" prints as "0x1000", and
  // the same value under any other name prints as "4096".
  return field == "address" || field == "tile_address" || field == "entry_point" || field == "command_address" ||
         field == "diagnostic_address";
}

// Always two hex digits, so 5 prints as "0x05".
std::string byte_text(std::uint8_t byte) { return fmt::format("0x{:02x}", byte); }

template <class T>
std::string value_text(const T& value, std::string_view field) {
  if constexpr (is_text<T>) {
    return zor::quoted(value);
  } else if constexpr (fields::Enumeration<T>) {
    const auto name = fields::enumerator_name(value);
    // An enumerator without a name falls back to its number, so an unnamed 7 prints "7".
    return name.empty() ? fmt::format("{}", static_cast<unsigned>(value)) : std::string(name);
  } else if constexpr (fields::Record<T>) {
    // A record in short: its name and its first field, which identifies it
    // in most lists (a tile's number, a binding's name).
    const auto& first = std::get<0>(fields::RecordFields<T>::fields);
    using First = std::remove_cvref_t<decltype(value.*(first.member))>;
    // A first field that is a list or a record would need a walk of its own, so only the record's
    // name is printed; otherwise the text is the record name, the field name and that field's
    // value, for example "Name field 3".
    if constexpr (is_list<First> || fields::Record<First>) {
      return std::string(fields::RecordFields<T>::name);
    } else {
      return fmt::format("{} {} {}", fields::RecordFields<T>::name, first.name,
                         value_text(value.*(first.member), first.name));
    }
  } else if (is_address(field)) {
    return fmt::format("0x{:x}", value);
  } else {
    return fmt::format("{}", value);
  }
}

// A run of differing bytes being collected.
struct ByteRun {
  // The run covers [offset, end). differing counts only the bytes that differ, so equal bytes
  // inside a gap make it smaller than end - offset. before and after hold the first differing byte
  // of each side.
  std::uint64_t offset;
  std::uint64_t end;
  std::uint64_t differing;
  std::uint8_t before;
  std::uint8_t after;
};

// Holds the walk's state: path_ is the current location and found_ collects the differences in
// walk order. One Differ serves one diff and is emptied by take.
class Differ {
 public:
  template <class T>
  void compare(const T& a, const T& b, std::string_view field, std::optional<std::uint32_t> address) {
    if constexpr (is_bytes<T>) {
      compare_bytes(a, b, address);
    } else if constexpr (is_list<T>) {
      compare_list(a, b, field);
    } else if constexpr (fields::Record<T>) {
      compare_record(a, b);
    } else if (a != b) {
      add(Difference{.kind = Difference::Kind::Changed,
                     .path = path_,
                     .before = value_text(a, field),
                     .after = value_text(b, field)});
    }
  }

  // Rvalue-qualified, so it is called as std::move(differ).take() once the walk is done.
  [[nodiscard]] std::vector<Difference> take() && { return std::move(found_); }

 private:
  void add(Difference difference) { found_.push_back(std::move(difference)); }

  // Appends "/name" to the path for the duration of `body`.
  template <class Body>
  void below(std::string_view name, Body&& body) {
    const std::size_t length = path_.size();
    path_ += '/';
    path_ += name;
    std::forward<Body>(body)();
    // Cutting the path back to its old length undoes both appends, so sibling fields start from
    // the same parent path.
    path_.resize(length);
  }

  template <class Record>
  void compare_record(const Record& a, const Record& b) {
    // A segment's data is shown at tile addresses.
    std::optional<std::uint32_t> address;
    if constexpr (is_segment<Record>) {
      // Only a segment sets an address. Its byte fields report tile addresses, while byte fields
      // in other records get nothing.
      address = a.address;
    }
    // The fold visits the fields in table order, so differences come out in that order. Each field
    // is compared under "parent/field name".
    std::apply(
        [&](const auto&... field) {
          (below(field.name, [&] { compare(a.*(field.member), b.*(field.member), field.name, address); }), ...);
        },
        fields::RecordFields<Record>::fields);
  }

  template <class Element>
  void compare_list(const std::vector<Element>& a, const std::vector<Element>& b, std::string_view field) {
    // Elements are paired by index with no alignment. a=[1,2] and b=[0,1,2] give /0: 1 -> 0, /1: 2
    // -> 1 and /2 added 2.
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t index = 0; index < std::max(a.size(), b.size()); ++index) {
      below(fmt::format("{}", index), [&] {
        if (index < common) {
          // Elements of a list lose any segment address. Their byte fields show offsets instead.
          compare(a[index], b[index], field, std::nullopt);
        } else if (index < a.size()) {
          add(Difference{.kind = Difference::Kind::Removed, .path = path_, .before = value_text(a[index], field)});
        } else {
          add(Difference{.kind = Difference::Kind::Added, .path = path_, .after = value_text(b[index], field)});
        }
      });
    }
  }

  // Does nothing without a run and empties the run afterwards, so the final call in compare_bytes
  // cannot report a run twice.
  void flush(std::optional<ByteRun>& run, std::optional<std::uint32_t> address) {
    if (run) {
      add(Difference{.kind = Difference::Kind::Bytes,
                     .path = path_,
                     .before = byte_text(run->before),
                     .after = byte_text(run->after),
                     .offset = run->offset,
                     .end = run->end,
                     .differing = run->differing,
                     .address = address});
      run.reset();
    }
  }

  void compare_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                     std::optional<std::uint32_t> address) {
    const std::size_t common = std::min(a.size(), b.size());
    std::optional<ByteRun> run;
    // Only the common prefix is scanned. A block that memcmp finds equal is skipped whole, but run
    // survives across blocks, so a run can span a block boundary.
    for (std::size_t block = 0; block < common; block += COMPARED_BLOCK) {
      const std::size_t length = std::min(COMPARED_BLOCK, common - block);
      if (std::memcmp(a.data() + block, b.data() + block, length) == 0) {
        continue;
      }
      for (std::size_t offset = block; offset < block + length; ++offset) {
        if (a[offset] == b[offset]) {
          continue;
        }
        // Up to 15 equal bytes may separate two differing bytes within one run. Differences at 10
        // and 20 give 20 - 11 = 9, so they form one run [10,21) with differing 2. A difference at
        // 40 gives 40 - 21 = 19 and starts a new run.
        if (run && offset - run->end < RUN_GAP) {
          run->end = offset + 1;
          ++run->differing;
        } else {
          flush(run, address);
          run = ByteRun{.offset = offset, .end = offset + 1, .differing = 1, .before = a[offset], .after = b[offset]};
        }
      }
    }
    flush(run, address);
    // A length mismatch adds one entry covering the tail [common, longer). Only the longer side
    // gets a first byte; the empty string on the other side marks the tail as added or removed for
    // difference_line.
    if (a.size() != b.size()) {
      const std::size_t longer = std::max(a.size(), b.size());
      add(Difference{.kind = Difference::Kind::Bytes,
                     .path = path_,
                     .before = a.size() > common ? byte_text(a[common]) : std::string(),
                     .after = b.size() > common ? byte_text(b[common]) : std::string(),
                     .offset = common,
                     .end = longer,
                     .differing = longer - common,
                     .address = address});
    }
  }

  std::string path_;
  std::vector<Difference> found_;
};

template <class Model>
Result<std::vector<Difference>> diff_of(const Model& a, const Model& b) try {
  Differ differ;
  differ.compare(a, b, "", std::nullopt);
  return std::move(differ).take();
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

}  // namespace

// The three overloads share one template instance each.
Result<std::vector<Difference>> diff(const Application& a, const Application& b) { return diff_of(a, b); }

Result<std::vector<Difference>> diff(const ApplicationView& a, const ApplicationView& b) { return diff_of(a, b); }

Result<std::vector<Difference>> diff(const ProfileReport& a, const ProfileReport& b) { return diff_of(a, b); }

DifferenceCounts count_differences(const std::vector<Difference>& differences) noexcept {
  DifferenceCounts counts;
  for (const Difference& difference : differences) {
    switch (difference.kind) {
      case Difference::Kind::Changed:
        ++counts.changed;
        break;
      case Difference::Kind::Added:
        ++counts.added;
        break;
      case Difference::Kind::Removed:
        ++counts.removed;
        break;
      case Difference::Kind::Bytes:
        // Each Bytes entry counts as one run and adds its differing bytes. Run [10,21) with
        // differing 2 adds 1 to byte_runs and 2 to bytes.
        ++counts.byte_runs;
        counts.bytes += difference.differing;
        break;
    }
  }
  return counts;
}

std::optional<std::uint64_t> byte_address(const Difference& difference, std::uint64_t offset) noexcept {
  if (!difference.address) {
    return std::nullopt;
  }
  // Without a segment address there is nothing; otherwise the address is offset by range_end, the
  // overflow-tested end used elsewhere, which gives nothing if the sum overflows.
  return range_end(std::uint64_t{*difference.address}, offset);
}

std::string difference_line(const Difference& difference) {
  switch (difference.kind) {
    case Difference::Kind::Changed:
      return fmt::format("{}: {} -> {}", difference.path, difference.before, difference.after);
    case Difference::Kind::Added:
      return fmt::format("{}: added {}", difference.path, difference.after);
    case Difference::Kind::Removed:
      return fmt::format("{}: removed {}", difference.path, difference.before);
    case Difference::Kind::Bytes:
      break;
  }
  // Uses a hex tile address when byte_address yields one; otherwise it falls back to "offset n".
  const auto place = [&](std::uint64_t offset) {
    const auto address = byte_address(difference, offset);
    return address ? fmt::format("0x{:x}", *address) : fmt::format("offset {}", offset);
  };
  const std::uint64_t count = difference.differing;
  const char* plural = count == 1 ? "" : "s";
  // byte_text never yields an empty string, so only the length-mismatch entry reaches this branch.
  // With a of 10 bytes and b of 14, it prints "path: 4 bytes added at offset 10".
  if (difference.before.empty() || difference.after.empty()) {
    return fmt::format("{}: {} byte{} {} at {}", difference.path, count, plural,
                       difference.before.empty() ? "added" : "removed", place(difference.offset));
  }
  if (difference.end - difference.offset == 1) {
    return fmt::format("{}: 1 byte differs at {} ({} -> {})", difference.path, place(difference.offset),
                       difference.before, difference.after);
  }
  // The end printed is exclusive: run [10,21) reads "2 bytes differ in offset 10..offset 21",
  // followed by its first byte pair.
  return fmt::format("{}: {} byte{} differ{} in {}..{} (first {} -> {})", difference.path, count, plural,
                     count == 1 ? "s" : "", place(difference.offset), place(difference.end), difference.before,
                     difference.after);
}

}  // namespace zor
