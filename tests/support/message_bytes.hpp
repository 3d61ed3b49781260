// Hand-made and edited messages for tests of what readers do with input
// that no conforming writer produces.
#pragma once

#include <capnp/dynamic.h>
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/array.h>
#include <kj/io.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <span>
#include <vector>

namespace zor::test_support {

// Pointer words of the message encoding. Offsets count words from the end of
// the pointer.
constexpr std::uint64_t offset_bits(std::int32_t offset) {
  return std::uint64_t{static_cast<std::uint32_t>(offset) & 0x3fffffffU} << 2U;
}

constexpr std::uint64_t struct_pointer(std::int32_t offset, std::uint16_t data_words, std::uint16_t pointers) {
  return offset_bits(offset) |
         (std::uint64_t{data_words} << 32U) | (std::uint64_t{pointers} << 48U);
}

enum class ElementSize : std::uint8_t { Void = 0, Byte = 2, FourBytes = 4, Composite = 7 };

// For a composite list `count` is the number of words after the tag.
constexpr std::uint64_t list_pointer(std::int32_t offset, ElementSize size, std::uint32_t count) {
  return offset_bits(offset) | 1U |
         (std::uint64_t{static_cast<std::uint8_t>(size)} << 32U) | (std::uint64_t{count} << 35U);
}

// The tag word in front of the elements of a composite list.
constexpr std::uint64_t composite_tag(std::uint32_t elements, std::uint16_t data_words, std::uint16_t pointers) {
  return struct_pointer(static_cast<std::int32_t>(elements), data_words, pointers);
}

// Up to eight bytes packed into one word, the first byte lowest.
inline std::uint64_t bytes_word(std::initializer_list<std::uint8_t> bytes) {
  std::uint64_t word = 0;
  unsigned shift = 0;
  for (const auto byte : bytes) {
    word |= std::uint64_t{byte} << shift;
    shift += 8;
  }
  return word;
}

inline void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (unsigned shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// `words` as a message of one segment in the stream framing.
inline std::vector<std::uint8_t> framed(const std::vector<std::uint64_t>& words) {
  std::vector<std::uint8_t> out;
  append_u32(out, 0);
  append_u32(out, static_cast<std::uint32_t>(words.size()));
  for (const auto word : words) {
    append_u32(out, static_cast<std::uint32_t>(word));
    append_u32(out, static_cast<std::uint32_t>(word >> 32U));
  }
  return out;
}

// Serialises a built message as the writers do.
inline std::vector<std::uint8_t> serialised(capnp::MessageBuilder& message) {
  const auto flat = capnp::messageToFlatArray(message);
  const auto bytes = flat.asBytes();
  return {bytes.begin(), bytes.end()};
}

// A copy of the message in `bytes` (a trusted message, such as one the
// library wrote) after `edit` has changed its root, a `Root::Builder`.
template <class Root, class Edit>
std::vector<std::uint8_t> edited(std::span<const std::uint8_t> bytes, Edit&& edit) {
  auto words = kj::heapArray<capnp::word>(bytes.size() / sizeof(capnp::word));
  std::memcpy(words.begin(), bytes.data(), words.size() * sizeof(capnp::word));
  capnp::FlatArrayMessageReader reader(words);
  capnp::MallocMessageBuilder message;
  message.setRoot(reader.getRoot<Root>());
  edit(message.getRoot<Root>());
  return serialised(message);
}

// A copy of the message in `bytes` (a trusted message) in which every
// pointer field of the root reaches its object through a double-far
// pointer, as a conforming writer may lay it out: each object is copied
// into a segment of exactly its size, which leaves no room there for a
// landing pad, so the pad goes to a segment of its own.
template <class Root>
std::vector<std::uint8_t> with_double_far_fields(std::span<const std::uint8_t> bytes) {
  auto words = kj::heapArray<capnp::word>(bytes.size() / sizeof(capnp::word));
  std::memcpy(words.begin(), bytes.data(), words.size() * sizeof(capnp::word));
  capnp::ReaderOptions options;
  options.traversalLimitInWords = ~std::uint64_t{0};
  capnp::FlatArrayMessageReader reader(words, options);
  const capnp::DynamicStruct::Reader source = reader.getRoot<Root>();
  capnp::MallocMessageBuilder message(1, capnp::AllocationStrategy::FIXED_SIZE);
  capnp::DynamicStruct::Builder root = message.initRoot<Root>();
  for (const auto field : source.getSchema().getFields()) {
    const auto type = field.getType();
    if (type.isText() || type.isData() || type.isList() || type.isStruct()) {
      if (source.has(field)) {
        root.adopt(field, message.getOrphanage().newOrphanCopy(source.get(field)));
      }
    } else {
      root.set(field, source.get(field));
    }
  }
  return serialised(message);
}

// How many segments of the message in `bytes` are double-far landing pads:
// two words, the first a far pointer.
inline std::size_t double_far_pads(std::span<const std::uint8_t> bytes) {
  const auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
  };
  const std::size_t segments = std::size_t{u32(0)} + 1;
  std::size_t at = 4 * (segments + 1 + (segments + 1) % 2);  // past the padded segment table
  std::size_t pads = 0;
  for (std::size_t segment = 0; segment < segments; ++segment) {
    const std::size_t size = u32(4 * (segment + 1));
    if (size == 2 && (u32(at) & 7U) == 2U) {
      ++pads;
    }
    at += 8 * size;
  }
  return pads;
}

}  // namespace zor::test_support
