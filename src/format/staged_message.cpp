#include "format/staged_message.hpp"

#include "format/message_limits.hpp"
#include "format/segment_table.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <functional>
#include <new>

namespace zor {
namespace {

void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (unsigned byte = 0; byte < 4; ++byte) {
    out[byte] = static_cast<std::uint8_t>(value >> (8 * byte));
  }
}

}  // namespace

StagedMessage::LazyPagesBuilder::~LazyPagesBuilder() noexcept(false) {
  for (auto segment : segments_) {
    munmap(segment.begin(), segment.size() * sizeof(capnp::word));
  }
}

// Mirrors the message layer's own default: a segment is as large as asked or
// as the next size, whichever is larger; the next size starts as the first
// segment's and then grows by each segment, so that it equals all allocated
// so far.
kj::ArrayPtr<capnp::word> StagedMessage::LazyPagesBuilder::allocateSegment(unsigned minimum_words) {
  const unsigned words = std::max(minimum_words, next_words_);
  // Room to record the segment first, so that nothing can fail once its
  // pages are mapped.
  if (segments_.size() == segments_.capacity()) {
    segments_.reserve(std::max<std::size_t>(8, 2 * segments_.size()));
  }
  // Anonymous pages read as zero, as the message layer requires, and are not
  // committed until written: the places of staged data are never touched.
  void* pages = mmap(nullptr, std::size_t{words} * sizeof(capnp::word), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    throw std::bad_alloc();
  }
  // Where the system backs every large mapping with huge pages, a record
  // written next to a staged value would commit 2 MiB around it, most of it
  // the value's place; so the choice is made here, whatever the default.
  madvise(pages, std::size_t{words} * sizeof(capnp::word),
          content_ == MessageContent::Records ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  const kj::ArrayPtr<capnp::word> segment(static_cast<capnp::word*>(pages), words);
  if (segments_.empty()) {
    next_words_ = words;
  } else {
    next_words_ = static_cast<unsigned>(std::min<std::uint64_t>(std::uint64_t{next_words_} + words, MAX_SEGMENT_WORDS));
  }
  segments_.push_back(segment);
  return segment;
}

// Segments start on a page of their own (see allocateSegment), so that
// releasing one leaves every other untouched.
void StagedMessage::LazyPagesBuilder::release(kj::ArrayPtr<const capnp::word> segment) noexcept {
  madvise(const_cast<capnp::word*>(segment.begin()), segment.size() * sizeof(capnp::word), MADV_DONTNEED);
}

void StagedMessage::fill_data(capnp::Data::Builder space, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < STAGED_DATA_BYTES) {
    std::copy(bytes.begin(), bytes.end(), space.begin());
  } else {
    staged_.push_back(StagedData{.place = space.begin(), .bytes = bytes});
  }
}

std::size_t StagedMessage::framed_size() {
  const auto segments = builder_.getSegmentsForOutput();
  std::size_t words = 0;
  for (const auto segment : segments) {
    words += segment.size();
  }
  return segment_table_bytes(segments.size()) + words * FRAMING_WORD_BYTES;
}

// The count of segments less one, each segment's size in words, padded to a
// whole word; all numbers little-endian.
std::vector<std::uint8_t> StagedMessage::segment_table() {
  const auto segments = builder_.getSegmentsForOutput();
  std::vector<std::uint8_t> table(segment_table_bytes(segments.size()));
  put_u32(table.data(), static_cast<std::uint32_t>(segments.size() - 1));
  for (std::size_t index = 0; index < segments.size(); ++index) {
    put_u32(table.data() + 4 * (index + 1), static_cast<std::uint32_t>(segments[index].size()));
  }
  return table;
}

std::span<const StagedMessage::StagedData> StagedMessage::staged_in_order() {
  std::ranges::sort(staged_, std::less<>{}, &StagedData::place);
  return staged_;
}

std::span<const StagedMessage::StagedData>::iterator StagedMessage::first_staged_at_or_after(
    std::span<const StagedData> staged, const std::uint8_t* place) {
  return std::ranges::lower_bound(staged, place, std::less<>{}, &StagedData::place);
}

}  // namespace zor
