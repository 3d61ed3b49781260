/*
 * Reads objects straight from a message's words. Schema field names become fixed offsets once,
 * through data_field and pointer_field. WireMessage owns the segment table, the traversal budget,
 * the nesting limit and the record allowance. WireStruct and WireList are views that call back
 * into their message: follow resolves a pointer (near or far) to a Target, and check_object
 * bounds-checks and charges the object's words. root starts the walk at word 0 of segment 0;
 * child, bytes, list and struct_at each go one level deeper, spending one unit of nesting. Any
 * malformed input ends in refuse, which throws a kj::Exception.
 */
#include "format/wire_reader.hpp"

#include <kj/exception.h>
#include <kj/string.h>

#include <algorithm>

namespace zor {
namespace {

// The parts of a pointer word.
constexpr std::uint64_t STRUCT_KIND = 0;
constexpr std::uint64_t LIST_KIND = 1;
constexpr std::uint64_t FAR_KIND = 2;

// The low two bits of a pointer word give its kind: 0 for a struct, 1 for a list, 2 for a far
// pointer.
[[nodiscard]] std::uint64_t kind(std::uint64_t pointer) noexcept { return pointer & 3U; }
[[nodiscard]] std::uint32_t upper(std::uint64_t pointer) noexcept { return static_cast<std::uint32_t>(pointer >> 32); }
// A far pointer's landing pad, as a word index into its segment.
[[nodiscard]] std::uint64_t far_position(std::uint64_t pointer) noexcept {
  // The low half of a far pointer holds the kind in bits 0-1 and the double-far flag in bit 2, so
  // shifting by 3 leaves the word index; for example, a low half of 26 (binary 11010) is a single
  // far pointer landing at word 3.
  return static_cast<std::uint32_t>(pointer) >> 3;
}
[[nodiscard]] std::uint16_t struct_data_words(std::uint64_t pointer) noexcept {
  // A struct pointer's upper half holds the data section size in words in its low 16 bits and the
  // pointer count in its high 16 bits.
  return static_cast<std::uint16_t>(upper(pointer));
}
[[nodiscard]] std::uint16_t struct_pointer_count(std::uint64_t pointer) noexcept {
  return static_cast<std::uint16_t>(upper(pointer) >> 16);
}

// List element sizes as the pointer encodes them.
enum class ElementSize : std::uint8_t { Void, Bit, Byte, TwoBytes, FourBytes, EightBytes, Pointer, Composite };

[[nodiscard]] ElementSize element_size(std::uint64_t pointer) noexcept {
  // A list pointer's upper half holds the element size in its low 3 bits and the count in the
  // other 29 bits, so a count is at most MAX_ELEMENT_COUNT (2^29 - 1).
  return static_cast<ElementSize>(upper(pointer) & 7U);
}
[[nodiscard]] std::uint32_t element_count(std::uint64_t pointer) noexcept { return upper(pointer) >> 3; }
constexpr std::uint32_t MAX_ELEMENT_COUNT = (std::uint32_t{1} << 29) - 1;

[[nodiscard]] std::uint32_t data_bits(ElementSize size) noexcept {
  // Indexed by ElementSize. Pointer and Composite elements carry no data bits here: list() adds 64
  // bits for a pointer element and reads a composite's sizes from its tag.
  constexpr std::uint32_t bits[] = {0, 1, 8, 16, 32, 64, 0, 0};
  return bits[static_cast<std::uint8_t>(size)];
}

constexpr const char* TOO_DEEP = "Message is too deeply-nested or contains cycles.  See capnp::ReaderOptions.";

// A field of the schema that the decoder cannot read as asked: a fault of
// the library, not of the message.
[[noreturn]] void refuse_field(const char* name) {
  kj::throwFatalException(
      kj::Exception(kj::Exception::Type::FAILED, __FILE__, __LINE__, kj::str("no number field ", name)));
}

}  // namespace

// A slot's offset counts in units of the field's own width, so the byte offset is offset × width:
// a UINT32 at slot offset 3 starts at byte 12. Enumerations are stored as 16-bit values.
// WireStruct::number XORs the stored bits with default_bits, so a stored zero reads as the
// default.
DataField data_field(capnp::StructSchema schema, const char* name) {
  const auto slot = schema.getFieldByName(name).getProto().getSlot();
  const auto value = slot.getDefaultValue();
  switch (slot.getType().which()) {
    case capnp::schema::Type::UINT16:
      return {.byte_offset = slot.getOffset() * 2, .default_bits = value.getUint16()};
    case capnp::schema::Type::ENUM:
      return {.byte_offset = slot.getOffset() * 2, .default_bits = value.getEnum()};
    case capnp::schema::Type::UINT32:
      return {.byte_offset = slot.getOffset() * 4, .default_bits = value.getUint32()};
    case capnp::schema::Type::UINT64:
      return {.byte_offset = slot.getOffset() * 8, .default_bits = value.getUint64()};
    default:
      // Any other type, such as a signed or floating-point field, throws. refuse_field never
      // returns, so the switch needs no return after it.
      refuse_field(name);
  }
}

PointerField pointer_field(capnp::StructSchema schema, const char* name) {
  const auto slot = schema.getFieldByName(name).getProto().getSlot();
  // A pointer slot's offset is already the index into the pointer section.
  return {.index = static_cast<std::uint16_t>(slot.getOffset())};
}

void WireMessage::refuse(const char* description) {
  kj::throwFatalException(kj::Exception(kj::Exception::Type::FAILED, __FILE__, __LINE__, kj::heapString(description)));
}

// A far pointer's upper 32 bits name the landing segment. find refuses any index that is not below
// the number of segments.
WireMessage::Target WireMessage::follow_far(std::uint64_t word) const {
  const auto find = [&](std::uint64_t pointer, const char* what) {
    if (upper(pointer) >= segments_.size()) {
      refuse(what);
    }
    return segments_[upper(pointer)];
  };
  const WireSegment landing = find(word, "Message contains far pointer to unknown segment.");
  // A double-far landing pad is two words and a single one is one word, so the bounds check covers
  // the whole pad.
  const bool double_far = (word & 4U) != 0;
  const std::uint64_t position = far_position(word);
  check_object(landing, position, double_far ? 2 : 1, "Message contains out-of-bounds far pointer.");
  const std::uint64_t* pad = landing.data() + position;
  if (!double_far) {
    // A single pad is an ordinary pointer, so its object is located relative to the pad, inside
    // the landing segment.
    return {*pad, landing, near_target(pad, landing)};
  }
  // The pad is a far pointer to the object's start, followed by the word
  // that describes the object.
  const WireSegment target = find(pad[0], "Message contains double-far pointer to unknown segment.");
  if (kind(pad[0]) != FAR_KIND) {
    refuse("Second word of double-far pad must be far pointer.");
  }
  // The second pad word describes the object, and its own offset is not used. The start comes from
  // the first pad word and is clamped to the segment size, as near_target does; the later
  // check_object then refuses any object that would start past the end.
  return {pad[1], target, std::min<std::uint64_t>(far_position(pad[0]), target.size())};
}

// `nesting` is the depth still allowed. The struct returned carries nesting - 1, so its children
// are refused once the count reaches zero; with a limit of 64, the root struct carries 63.
WireStruct WireMessage::read_struct(const std::uint64_t* reference, WireSegment segment, int nesting) const {
  if (nesting <= 0) {
    refuse(TOO_DEEP);
  }
  const Target target = follow(reference, segment);
  if (kind(target.pointer) != STRUCT_KIND) {
    refuse("Message contains non-struct pointer where struct pointer was expected.");
  }
  const std::uint16_t data_words = struct_data_words(target.pointer);
  const std::uint16_t pointer_count = struct_pointer_count(target.pointer);
  // Both sections are bounds-checked and charged together; the pointer section starts right after
  // the data words.
  check_object(target.segment, target.index, std::uint64_t{data_words} + pointer_count,
               "Message contained out-of-bounds struct pointer.");
  const std::uint64_t* start = target.segment.data() + target.index;
  return WireStruct(this, target.segment, reinterpret_cast<const std::uint8_t*>(start), data_words * 8U,
                    start + data_words, pointer_count, nesting - 1);
}

WireStruct WireMessage::root() const {
  // The constructor requires at least one segment, so front() is valid here.
  const WireSegment first = segments_.front();
  check_object(first, 0, 1, "Message did not contain a root pointer.");
  // The message layer checks the root pointer's word twice and charges it
  // each time; so does this reader, so that both run out of budget at the
  // same word.
  charge(1);
  // A zero root word is a null pointer, which reads as the empty struct with every field at its
  // default.
  if (first.front() == 0) {
    return {};
  }
  return read_struct(first.data(), first, nesting_limit_);
}

WireStruct WireStruct::child(PointerField field) const {
  const std::uint64_t* reference = pointer(field);
  // A null or missing pointer gives the empty struct without charging anything; otherwise this
  // struct's remaining nesting is passed on.
  return reference == nullptr ? WireStruct() : message_->read_struct(reference, segment_, nesting_);
}

std::span<const std::uint8_t> WireStruct::bytes(PointerField field, bool text) const {
  const std::uint64_t* reference = pointer(field);
  if (reference == nullptr) {
    return {};
  }
  const WireMessage::Target target = message_->follow(reference, segment_);
  if (kind(target.pointer) != LIST_KIND) {
    WireMessage::refuse(text ? "Message contains non-list pointer where text was expected."
                             : "Message contains non-list pointer where data was expected.");
  }
  if (element_size(target.pointer) != ElementSize::Byte) {
    WireMessage::refuse(text ? "Message contains list pointer of non-bytes where text was expected."
                             : "Message contains list pointer of non-bytes where data was expected.");
  }
  const std::uint32_t size = element_count(target.pointer);
  // The byte count is rounded up to whole words: 13 bytes check and charge 2 words. Data is passed
  // as unread, so it is not loaded from the paged copy.
  message_->check_object(target.segment, target.index, (std::uint64_t{size} + 7) / 8,
                         text ? "Message contained out-of-bounds text pointer."
                              : "Message contained out-of-bounds data pointer.",
                         !text);
  const auto* start = reinterpret_cast<const std::uint8_t*>(target.segment.data() + target.index);
  if (!text) {
    // With a paged message, unloaded data is handed out as its address in the mapping rather than
    // in the copy.
    return {message_->paged_ != nullptr ? message_->paged_->in_place(start) : start, size};
  }
  // Text must include its NUL terminator: a 4-byte list "abc\0" gives a 3-byte view, and an empty
  // list is refused.
  if (size == 0 || start[size - 1] != 0) {
    WireMessage::refuse("Message contains text that is not NUL-terminated.");
  }
  return {start, size - 1};
}

std::string_view WireStruct::text(PointerField field) const {
  const auto text = bytes(field, true);
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::span<const std::uint8_t> WireStruct::data(PointerField field) const { return bytes(field, false); }

WireList WireStruct::structs(PointerField field) const { return list(field, true); }

WireList WireStruct::numbers(PointerField field) const { return list(field, false); }

WireList WireStruct::list(PointerField field, bool of_structs) const {
  const std::uint64_t* reference = pointer(field);
  if (reference == nullptr) {
    return {};
  }
  // Nesting is checked before the pointer is followed; the list hands nesting - 1 to its elements.
  if (nesting_ <= 0) {
    WireMessage::refuse(TOO_DEEP);
  }
  const WireMessage::Target target = message_->follow(reference, segment_);
  if (kind(target.pointer) != LIST_KIND) {
    WireMessage::refuse("Message contains non-list pointer where list pointer was expected.");
  }
  WireList list;
  list.message_ = message_;
  list.segment_ = target.segment;
  list.nesting_ = nesting_ - 1;
  const ElementSize size = element_size(target.pointer);
  if (size == ElementSize::Composite) {
    // The elements follow a tag word that gives their count and size.
    const std::uint64_t words = element_count(target.pointer);
    // For a composite list, the pointer's count is the content's word count, without the tag word;
    // the + 1 covers the tag.
    message_->check_object(target.segment, target.index, words + 1, "Message contains out-of-bounds list pointer.");
    const std::uint64_t tag = target.segment[target.index];
    if (kind(tag) != STRUCT_KIND) {
      WireMessage::refuse("INLINE_COMPOSITE lists of non-STRUCT type are not supported.");
    }
    // The count has the 29 bits of a list pointer's count: the tag's top
    // bit is not part of it.
    list.size_ = (static_cast<std::uint32_t>(tag) >> 2) & MAX_ELEMENT_COUNT;
    const std::uint64_t words_per_element = std::uint64_t{struct_data_words(tag)} + struct_pointer_count(tag);
    // For example, 3 elements of 2 data words and 1 pointer need 9 words, which the content's word
    // count must cover.
    if (std::uint64_t{list.size_} * words_per_element > words) {
      WireMessage::refuse("INLINE_COMPOSITE list's elements overrun its word count.");
    }
    if (words_per_element == 0) {
      // Elements of no size occupy nothing: each is charged as a word.
      message_->charge(list.size_);
    }
    // number_at reads 4 bytes from an element's data section, so a composite list read as numbers
    // needs at least one data word per element.
    if (!of_structs && struct_data_words(tag) == 0) {
      WireMessage::refuse("Expected a primitive list, but got a list of pointer-only structs.");
    }
    list.start_ = reinterpret_cast<const std::uint8_t*>(target.segment.data() + target.index + 1);
    list.step_bytes_ = words_per_element * 8;
    list.data_bytes_ = struct_data_words(tag) * 8U;
    list.pointer_count_ = struct_pointer_count(tag);
    return list;
  }
  const std::uint32_t bits = data_bits(size);
  const std::uint16_t pointers = size == ElementSize::Pointer ? 1 : 0;
  // A pointer element adds 64 bits. The bounds check rounds bits up to words: 5 four-byte elements
  // use 160 bits, so 3 words are checked and charged.
  const std::uint64_t step_bits = bits + 64U * pointers;
  list.size_ = element_count(target.pointer);
  message_->check_object(target.segment, target.index, (std::uint64_t{list.size_} * step_bits + 63) / 64,
                         "Message contains out-of-bounds list pointer.");
  if (size == ElementSize::Void) {
    message_->charge(list.size_);
  }
  if (size == ElementSize::Bit) {
    WireMessage::refuse(
        "Found bit list where struct list was expected; upgrading boolean lists to structs is no longer supported.");
  }
  // Reading as numbers needs 32-bit or wider data, which refuses Byte, TwoBytes, Void and Pointer
  // lists. Read as structs, narrower elements are accepted, and WireStruct::number returns
  // defaults for fields beyond data_bytes_.
  if (!of_structs && bits < 32) {
    WireMessage::refuse("Message contained list with incompatible element type.");
  }
  list.start_ = reinterpret_cast<const std::uint8_t*>(target.segment.data() + target.index);
  list.step_bytes_ = step_bits / 8;
  list.data_bytes_ = bits / 8;
  list.pointer_count_ = pointers;
  return list;
}

// All or nothing: the whole list's records are either taken from the allowance or refused. For
// example, 1000 elements of 48 bytes claim 48000 bytes, and the claim fails if only 40000 remain.
bool WireList::claim_records(std::uint64_t record_bytes) const noexcept {
  if (size_ == 0) {
    return true;  // also a null list, which belongs to no message
  }
  // A count below 2^29 times a record's size cannot wrap.
  const std::uint64_t bytes = std::uint64_t{size_} * record_bytes;
  if (bytes > message_->record_bytes_left_) {
    return false;
  }
  // record_bytes_left_ is mutable, so a list reached through a const message can spend it;
  // restart() gives it back.
  message_->record_bytes_left_ -= bytes;
  return true;
}

// `index` must be below size(), since the address is computed without a check. Nesting is checked
// again for each element.
WireStruct WireList::struct_at(std::uint32_t index) const {
  if (nesting_ <= 0) {
    WireMessage::refuse(TOO_DEEP);
  }
  // Elements are step_bytes_ apart, with each element's pointer section right after its
  // data_bytes_.
  const std::uint8_t* data = start_ + index * step_bytes_;
  return WireStruct(message_, segment_, data, data_bytes_, reinterpret_cast<const std::uint64_t*>(data + data_bytes_),
                    pointer_count_, nesting_ - 1);
}

}  // namespace zor
