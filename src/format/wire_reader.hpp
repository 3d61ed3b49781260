// Reading the objects of a framed message straight from its words. The
// segments are resolved once, when the message is framed, so that following
// a pointer into any segment costs an index into a table: no lock and no
// lookup per pointer. The checks are those of the message layer's own
// reader: every object lies within its segment, far pointers name a segment
// of the message and land inside it, pointers are of the kind the schema
// expects, nesting is limited, and the words traversed are charged against
// a budget, so that shared or amplified objects cannot make reading cost
// more than the input warrants.
//
// Records made from a list are a cost the message layer does not see: a
// list of one-byte or zero-size elements, or one list reached through many
// pointers, may ask for far more records than the message has words. Each
// list of records claims their memory from an allowance in proportion to the
// message's size before any is made (see WireList::claim_records).
//
// Every fault throws kj::Exception, as the message layer does, so that the
// callers' handling of message-layer errors covers both.
#pragma once

#include "format/paged_words.hpp"

#include <capnp/schema.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace zor {

static_assert(std::endian::native == std::endian::little, "messages are read in place as little-endian words");

// Where a number field lies in the data section of its structure, and the
// default its stored bits are XORed with; from the schema compiled into the
// library.
struct DataField {
  std::uint32_t byte_offset;
  std::uint64_t default_bits;
};

// The index of a pointer field in the pointer section of its structure.
struct PointerField {
  std::uint16_t index;
};

// The field `name` of the schema structure `Struct`; the name must be one of
// its fields of a number or enumeration type (DataField) or of a pointer type
// (PointerField). Meant for function-local statics: the schema is consulted
// once per field.
[[nodiscard]] DataField data_field(capnp::StructSchema schema, const char* name);
[[nodiscard]] PointerField pointer_field(capnp::StructSchema schema, const char* name);
template <class Struct>
[[nodiscard]] DataField data_field(const char* name) {
  return data_field(capnp::Schema::from<Struct>(), name);
}
template <class Struct>
[[nodiscard]] PointerField pointer_field(const char* name) {
  return pointer_field(capnp::Schema::from<Struct>(), name);
}

class WireMessage;
class WireList;

// One segment's words.
using WireSegment = std::span<const std::uint64_t>;

// A structure in a message, or the empty structure a null pointer reads as
// (every number its default, every pointer null). A view: valid while its
// message and the message's words are.
class WireStruct {
 public:
  WireStruct() = default;

  template <class T>
  [[nodiscard]] T number(DataField field) const noexcept {
    T value{};
    if (field.byte_offset + sizeof(T) <= data_bytes_) {
      std::memcpy(&value, data_ + field.byte_offset, sizeof(T));
    }
    return static_cast<T>(value ^ static_cast<T>(field.default_bits));
  }

  // A text field's bytes without its NUL terminator; empty when null.
  [[nodiscard]] std::string_view text(PointerField field) const;
  // A data field's bytes; empty when null.
  [[nodiscard]] std::span<const std::uint8_t> data(PointerField field) const;
  // A structure field; the empty structure when null.
  [[nodiscard]] WireStruct child(PointerField field) const;
  // A list field of structures, or of 32-bit numbers; empty when null.
  [[nodiscard]] WireList structs(PointerField field) const;
  [[nodiscard]] WireList numbers(PointerField field) const;

 private:
  friend class WireMessage;
  friend class WireList;

  WireStruct(const WireMessage* message, WireSegment segment, const std::uint8_t* data, std::uint32_t data_bytes,
             const std::uint64_t* pointers, std::uint16_t pointer_count, int nesting) noexcept
      : message_(message),
        segment_(segment),
        data_(data),
        data_bytes_(data_bytes),
        pointers_(pointers),
        pointer_count_(pointer_count),
        nesting_(nesting) {}

  // The field's pointer word, null when the section does not hold it.
  [[nodiscard]] const std::uint64_t* pointer(PointerField field) const noexcept {
    return field.index < pointer_count_ && pointers_[field.index] != 0 ? pointers_ + field.index : nullptr;
  }
  [[nodiscard]] WireList list(PointerField field, bool of_structs) const;
  [[nodiscard]] std::span<const std::uint8_t> bytes(PointerField field, bool text) const;

  const WireMessage* message_ = nullptr;
  WireSegment segment_;
  const std::uint8_t* data_ = nullptr;
  std::uint32_t data_bytes_ = 0;
  const std::uint64_t* pointers_ = nullptr;
  std::uint16_t pointer_count_ = 0;
  int nesting_ = 0;
};

// A list of structures or of 32-bit numbers, read as the message layer
// reads lists: a list stored with smaller or larger elements than expected
// is read element by element as far as its elements hold the fields.
class WireList {
 public:
  WireList() = default;

  [[nodiscard]] std::uint32_t size() const noexcept { return size_; }
  // Element `index`, below size().
  [[nodiscard]] WireStruct struct_at(std::uint32_t index) const;
  // Claims the memory of one record of `record_bytes` bytes per element from
  // what the message may still make; false, claiming nothing, when the
  // message's allowance does not hold them all.
  [[nodiscard]] bool claim_records(std::uint64_t record_bytes) const noexcept;
  [[nodiscard]] std::uint32_t number_at(std::uint32_t index) const noexcept {
    std::uint32_t value = 0;
    std::memcpy(&value, start_ + std::size_t{index} * step_bytes_, sizeof value);
    return value;
  }

 private:
  friend class WireStruct;

  const WireMessage* message_ = nullptr;
  WireSegment segment_;
  const std::uint8_t* start_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint64_t step_bytes_ = 0;
  std::uint32_t data_bytes_ = 0;
  std::uint16_t pointer_count_ = 0;
  int nesting_ = 0;
};

// The segments of one message and what reading it may still traverse.
// Borrows the segments' words, and `paged` when given; not copyable, as its
// readers point at it.
class WireMessage {
 public:
  // What reading one message may cost: the words it may traverse, how deep
  // its objects may nest, and the bytes of the records made from its lists.
  struct Limits {
    std::uint64_t traversal_budget;
    int nesting_limit;
    std::uint64_t record_bytes;
  };

  // `segments` must not be empty. With `paged`, the segments lie in its copy
  // and every object is loaded before it is read; data handed out unread
  // points into the mapping instead.
  WireMessage(std::vector<WireSegment> segments, Limits limits, PagedWords* paged = nullptr) noexcept
      : segments_(std::move(segments)),
        limits_(limits),
        budget_(limits.traversal_budget),
        nesting_limit_(limits.nesting_limit),
        record_bytes_left_(limits.record_bytes),
        paged_(paged) {}
  WireMessage(const WireMessage&) = delete;
  WireMessage& operator=(const WireMessage&) = delete;

  // The root structure, from the pointer in the first word of segment 0.
  [[nodiscard]] WireStruct root() const;

  // Gives back what reading has spent of the limits, for reading the
  // message again from its root; readers taken before stay valid.
  void restart() const noexcept {
    budget_ = limits_.traversal_budget;
    record_bytes_left_ = limits_.record_bytes;
  }

 private:
  friend class WireStruct;
  friend class WireList;

  // A pointer with far pointers followed: the pointer word that describes
  // the object, and where the object starts, as a word index into `segment`
  // (the segment's size when the offset leaves it).
  struct Target {
    std::uint64_t pointer;
    WireSegment segment;
    std::uint64_t index;
  };
  [[nodiscard]] Target follow(const std::uint64_t* reference, WireSegment segment) const {
    const std::uint64_t word = *reference;
    if ((word & 3U) == 2U) {
      return follow_far(word);
    }
    return {word, segment, near_target(reference, segment)};
  }
  [[nodiscard]] static std::uint64_t near_target(const std::uint64_t* reference, WireSegment segment) noexcept {
    const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(*reference)) >> 2;
    const std::int64_t index = (reference - segment.data()) + 1 + std::int64_t{offset};
    return index < 0 || static_cast<std::uint64_t>(index) > segment.size() ? segment.size()
                                                                            : static_cast<std::uint64_t>(index);
  }
  [[nodiscard]] Target follow_far(std::uint64_t word) const;
  // Checks that `words` words from `index` lie in `segment` and charges
  // them to the budget; `what` names the object for the error. Unless
  // `unread` (data handed out as it lies), the words are then readable.
  void check_object(WireSegment segment, std::uint64_t index, std::uint64_t words, const char* what,
                    bool unread = false) const {
    if (index > segment.size() || segment.size() - index < words) {
      refuse(what);
    }
    charge(words);
    if (paged_ != nullptr && !unread) {
      paged_->load(segment.data() + index, words * sizeof(std::uint64_t));
    }
  }
  // Charges words read, or claimed by an object without being occupied.
  void charge(std::uint64_t words) const {
    if (words > budget_) {
      refuse("Exceeded message traversal limit.  See capnp::ReaderOptions.");
    }
    budget_ -= words;
  }
  [[noreturn]] static void refuse(const char* description);
  [[nodiscard]] WireStruct read_struct(const std::uint64_t* reference, WireSegment segment, int nesting) const;

  std::vector<WireSegment> segments_;
  Limits limits_;
  mutable std::uint64_t budget_;
  int nesting_limit_;
  mutable std::uint64_t record_bytes_left_;
  PagedWords* paged_;
};

}  // namespace zor
