// A message under construction whose large data values stay where the caller
// keeps them until the message is handed over. The message reserves their
// place, so every object lies exactly where a message of the default
// allocation puts it, but their bytes are copied only once: from the model
// straight to the output.
#pragma once

#include <zor/package/error.hpp>

#include <capnp/blob.h>
#include <capnp/message.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zor {

// What a message will hold, which decides how its memory is paged.
enum class MessageContent {
  // Records only: huge pages make the first touch of its memory cheaper.
  Records,
  // Records around staged data values, whose places must stay untouched:
  // small pages only.
  StagedData,
};

class StagedMessage {
 public:
  // Data values shorter than this are copied into the message at once: a
  // page of the message is touched for them anyway.
  static constexpr std::size_t STAGED_DATA_BYTES = 4096;

  explicit StagedMessage(MessageContent content) : builder_(content) {}
  StagedMessage(const StagedMessage&) = delete;
  StagedMessage& operator=(const StagedMessage&) = delete;

  template <class Root>
  [[nodiscard]] typename Root::Builder init_root() {
    return builder_.initRoot<Root>();
  }

  // Fills `space`, a data value just created with `bytes.size()` bytes. A
  // large value is only noted: `bytes` is borrowed and must stay alive and
  // unchanged until the message is handed over or dropped.
  void fill_data(capnp::Data::Builder space, std::span<const std::uint8_t> bytes);

  // The length of the message in the standard unpacked stream framing.
  [[nodiscard]] std::size_t framed_size();

  // Hands the framed message to `take(std::span<const std::uint8_t>)`, which
  // returns a Result<void>, in order and in pieces: the segment table, then
  // each segment, whose staged data values come straight from where the
  // caller keeps them. Pieces are never empty. The first failure of `take`
  // ends the hand-over and is returned. Each segment's memory is given back
  // once it is handed over, so the message is spent after this and only fit
  // to be dropped.
  template <class Take>
  [[nodiscard]] Result<void> hand_over(Take&& take);

 private:
  // The default allocation of the message layer (a first segment of 1024
  // words, each later one at least as large as all before it together), on
  // pages that cost nothing until they are written.
  class LazyPagesBuilder final : public capnp::MessageBuilder {
   public:
    explicit LazyPagesBuilder(MessageContent content) : content_(content) {}
    LazyPagesBuilder(const LazyPagesBuilder&) = delete;
    LazyPagesBuilder& operator=(const LazyPagesBuilder&) = delete;
    ~LazyPagesBuilder() noexcept(false) override;
    kj::ArrayPtr<capnp::word> allocateSegment(unsigned minimum_words) override;
    // Gives the pages of a segment back to the system; they read as zero
    // afterwards.
    static void release(kj::ArrayPtr<const capnp::word> segment) noexcept;

   private:
    std::vector<kj::ArrayPtr<capnp::word>> segments_;
    MessageContent content_;
    unsigned next_words_ = capnp::SUGGESTED_FIRST_SEGMENT_WORDS;
  };

  struct StagedData {
    const std::uint8_t* place;  // in the message
    std::span<const std::uint8_t> bytes;
  };

  [[nodiscard]] std::vector<std::uint8_t> segment_table();
  // The staged values, ordered by their place.
  [[nodiscard]] std::span<const StagedData> staged_in_order();
  // The first of `staged` whose place is not below `place`.
  [[nodiscard]] static std::span<const StagedData>::iterator first_staged_at_or_after(
      std::span<const StagedData> staged, const std::uint8_t* place);

  LazyPagesBuilder builder_;
  std::vector<StagedData> staged_;
};

template <class Take>
Result<void> StagedMessage::hand_over(Take&& take) {
  const auto take_unless_empty = [&](const std::uint8_t* begin, const std::uint8_t* end) -> Result<void> {
    if (begin == end) {
      return {};
    }
    return take(std::span<const std::uint8_t>(begin, end));
  };
  const auto table = segment_table();
  if (auto taken = take_unless_empty(table.data(), table.data() + table.size()); !taken) {
    return taken;
  }
  const auto staged = staged_in_order();
  for (const auto segment : builder_.getSegmentsForOutput()) {
    const auto bytes = segment.asBytes();
    const std::uint8_t* position = bytes.begin();
    for (auto next = first_staged_at_or_after(staged, bytes.begin());
         next != staged.end() && std::less<>{}(next->place, bytes.end()); ++next) {
      if (auto taken = take_unless_empty(position, next->place); !taken) {
        return taken;
      }
      if (auto taken = take_unless_empty(next->bytes.data(), next->bytes.data() + next->bytes.size()); !taken) {
        return taken;
      }
      position = next->place + next->bytes.size();
    }
    if (auto taken = take_unless_empty(position, bytes.end()); !taken) {
      return taken;
    }
    builder_.release(segment);
  }
  return {};
}

}  // namespace zor
