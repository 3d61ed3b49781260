/*
 * Frames one message at the start of a byte buffer and bounds what reading it may cost. The
 * MessageInput constructor reads the segment table, checks it against the input's length, then
 * picks where the words come from: a mapping's paged reads, the input in place, or an owned
 * aligned copy. It cuts those words into segments and builds the WireMessage with reading_limits,
 * which joins traversal_budget, the nesting limit of capnp_reader_options and record_allowance. A
 * framing fault throws kj::Exception; read_message turns it into a Capnp error.
 */
#include "format/message_input.hpp"

#include "base/utf8.hpp"
#include "format/message_limits.hpp"
#include "format/segment_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace zor {
namespace {

// Words that reading may traverse beyond the message's own size.
constexpr std::uint64_t TRAVERSAL_ALLOWANCE = 1024;

// Bytes of records per byte of message, and bytes of records any message
// may make. Seven: with the message itself, a read stays within eight times
// its input, and an older writer's shorter elements still read.
constexpr std::uint64_t RECORD_BYTES_PER_BYTE = 7;
// One mebibyte: even a tiny message may make this many bytes of records.
constexpr std::uint64_t RECORD_ALLOWANCE = std::uint64_t{1} << 20;

// Word counts become byte offsets and pointer casts in both units, so the message layer's word
// must be exactly one framing word.
static_assert(sizeof(capnp::word) == FRAMING_WORD_BYTES);

// Throws a FAILED kj::Exception, the same kind the message layer throws, so
// catching_message_errors maps framing faults and message faults alike.
[[noreturn]] void refuse_framing(kj::String description) {
  kj::throwFatalException(kj::Exception(kj::Exception::Type::FAILED, __FILE__, __LINE__, kj::mv(description)));
}

}  // namespace

capnp::ReaderOptions capnp_reader_options() noexcept {
  // The layer's own limit is disabled; each message's traversal budget is passed through
  // reading_limits instead.
  return capnp::ReaderOptions{.traversalLimitInWords = std::numeric_limits<std::uint64_t>::max(), .nestingLimit = 64};
}

std::uint64_t traversal_budget(std::uint64_t message_words) noexcept {
  // For example, a message of 10 words may traverse 1,034.
  return message_words + TRAVERSAL_ALLOWANCE;
}

std::uint64_t record_allowance(std::uint64_t message_words) noexcept {
  // No input holds 2^58 words; the product stays clear of wrapping for any.
  constexpr std::uint64_t most_words = std::uint64_t{1} << 58;
  // For example, 100 words allow 100 × 8 × 7 + 1,048,576 = 1,054,176 bytes of records.
  return std::min(message_words, most_words) * FRAMING_WORD_BYTES * RECORD_BYTES_PER_BYTE + RECORD_ALLOWANCE;
}

WireMessage::Limits reading_limits(std::uint64_t message_words) noexcept {
  return {.traversal_budget = traversal_budget(message_words),
          .nesting_limit = capnp_reader_options().nestingLimit,
          .record_bytes = record_allowance(message_words)};
}

PackageError too_many_records(std::uint32_t count) {
  return PackageError::invalid("a list holds more records than a message of its size may make")
      .with_detail(fmt::format("the list holds {} records", count));
}

MessageInput::MessageInput(std::span<const std::uint8_t> input, const FileMapping* mapping) {
  const SegmentTable table = SegmentTable::read(input);
  if (table.segment_count() == 0) {
    refuse_framing(kj::str("input of ", input.size(), " bytes ends inside the segment table"));
  }
  const auto declared_words = table.message_words();
  if (!declared_words) {
    refuse_framing(kj::str("segment table of ", table.segment_count(), " segments needs ", table.table_bytes(),
                           " bytes, the input holds ", input.size()));
  }
  const std::uint64_t message_words = *declared_words;
  // Any trailing partial word is dropped: 44 bytes after an 8-byte table leave 36, which is 4
  // words.
  const std::uint64_t available_words = (input.size() - table.table_bytes()) / FRAMING_WORD_BYTES;
  if (message_words > available_words) {
    refuse_framing(kj::str("segment table declares ", message_words, " words, the input holds ", available_words));
  }

  // The message layer needs whole, aligned words: an input at an aligned
  // address is read where it lies, any other is copied once.
  const std::uint8_t* first_word = input.data() + table.table_bytes();
  kj::ArrayPtr<const capnp::word> words;
  const bool aligned = reinterpret_cast<std::uintptr_t>(first_word) % alignof(capnp::word) == 0;
  // PagedWords::of may give null; the assignment then leaves paged_words_ empty and the in-place
  // branch is skipped too, so the read falls through to the copy only when unaligned.
  if (aligned && mapping != nullptr &&
      (paged_words_ = PagedWords::of({first_word, message_words * FRAMING_WORD_BYTES}, *mapping))) {
    words = kj::ArrayPtr<const capnp::word>(reinterpret_cast<const capnp::word*>(paged_words_->start()),
                                            message_words);
  } else if (aligned) {
    words = kj::ArrayPtr<const capnp::word>(reinterpret_cast<const capnp::word*>(first_word), message_words);
  } else {
    copied_words_ = std::make_unique_for_overwrite<std::uint64_t[]>(message_words);
    // A zero-word message copies nothing.
    if (message_words != 0) {
      std::memcpy(copied_words_.get(), first_word, message_words * FRAMING_WORD_BYTES);
    }
    words = kj::ArrayPtr<const capnp::word>(reinterpret_cast<const capnp::word*>(copied_words_.get()), message_words);
  }
  std::vector<WireSegment> segments;
  segments.reserve(static_cast<std::size_t>(table.segment_count()));
  std::size_t start = 0;
  for (std::uint64_t segment = 0; segment < table.segment_count(); ++segment) {
    const std::size_t segment_words = table.segment_words(segment);
    // Each segment is checked as it is cut, so one declaring too many words throws before the
    // message is built.
    if (segment_words > MAX_SEGMENT_WORDS) {
      refuse_framing(kj::str("segment ", segment, " declares ", segment_words, " words, more than a segment holds"));
    }
    segments.push_back(WireSegment(reinterpret_cast<const std::uint64_t*>(words.begin()) + start, segment_words));
    start += segment_words;
  }
  // message_ is declared after both owners of words, so it is destroyed before the memory it
  // reads.
  message_.emplace(std::move(segments), reading_limits(message_words), paged_words_.get());
}

MessageInput::~MessageInput() = default;

std::shared_ptr<const void> MessageInput::take_copied_words() && noexcept {
  // The paged copy, when there is one, is handed over; otherwise the unaligned copy, which is null
  // for an input read in place.
  if (paged_words_) {
    return std::move(*paged_words_).take_copy();
  }
  return std::move(copied_words_);
}

Result<std::string_view> read_text_view(std::string_view text) {
  // The view is returned unchanged when valid; invalid UTF-8 becomes its Utf8Error.
  if (auto error = find_utf8_error(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    return std::unexpected(PackageError(*error));
  }
  return text;
}

std::vector<std::uint32_t> read_numbers(WireList list) {
  // Sized to the list first, then filled by index in list order.
  std::vector<std::uint32_t> numbers(list.size());
  for (std::uint32_t index = 0; index < list.size(); ++index) {
    numbers[index] = list.number_at(index);
  }
  return numbers;
}

}  // namespace zor
