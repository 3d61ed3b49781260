// Messages as other writers lay out what our writers wrote: an older or a
// newer schema's root (fewer or more data words and pointers), and more
// segments than ours make. Each is built by the message layer's own encoder
// or framing from a message the library wrote, so every reader must read it
// as that message, with defaults for what is missing.
#pragma once

#include "support/message_bytes.hpp"

#include <capnp/any.h>
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/array.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace zor::test_support {

// A copy of the message in `bytes` (one the library wrote) whose root has
// `data_words` data words and `pointers` pointers: cut after them (an older
// writer), or extended (a newer writer) with data bytes 0xa5 and, in each
// new pointer, a text the readers do not know.
inline std::vector<std::uint8_t> with_root_size(std::span<const std::uint8_t> bytes, std::uint16_t data_words,
                                                std::uint16_t pointers) {
  auto words = kj::heapArray<capnp::word>(bytes.size() / sizeof(capnp::word));
  std::memcpy(words.begin(), bytes.data(), words.size() * sizeof(capnp::word));
  capnp::FlatArrayMessageReader reader(words);
  const auto old_root = reader.getRoot<capnp::AnyStruct>();
  capnp::MallocMessageBuilder message;
  auto root = message.getRoot<capnp::AnyPointer>().initAsAnyStruct(data_words, pointers);
  const auto old_data = old_root.getDataSection();
  auto data = root.getDataSection();
  const auto kept_bytes = std::min(old_data.size(), data.size());
  std::memcpy(data.begin(), old_data.begin(), kept_bytes);
  std::fill(data.begin() + kept_bytes, data.end(), std::uint8_t{0xa5});
  const auto old_pointers = old_root.getPointerSection();
  auto new_pointers = root.getPointerSection();
  for (unsigned index = 0; index < pointers; ++index) {
    if (index < old_pointers.size()) {
      new_pointers[index].set(old_pointers[index]);
    } else {
      new_pointers[index].setAs<capnp::Text>("a field of a newer writer");
    }
  }
  return serialised(message);
}

// The message in `bytes` framed as `count` segments: its own, then one-word
// segments nothing points into. A count of 604 starts the file with '[',
// the low byte of 603.
inline std::vector<std::uint8_t> with_segment_count(std::span<const std::uint8_t> bytes, std::uint32_t count) {
  const auto u32_at = [&](std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  };
  const std::uint32_t own = u32_at(0) + 1;
  const std::size_t own_table = (own + 2) / 2 * 8;
  std::vector<std::uint8_t> out;
  append_u32(out, count - 1);
  for (std::uint32_t segment = 0; segment < count; ++segment) {
    append_u32(out, segment < own ? u32_at(4 + std::size_t{segment} * 4) : 1);
  }
  if (count % 2 == 0) {
    append_u32(out, 0);
  }
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(own_table), bytes.end());
  out.resize(out.size() + std::size_t{count - own} * 8, 0);
  return out;
}

}  // namespace zor::test_support
