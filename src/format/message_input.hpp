// Reading one framed message from a byte buffer that may hold anything.
#pragma once

#include "base/utf8.hpp"
#include "format/message_errors.hpp"
#include "format/wire_reader.hpp"

#include <zor/package/error.hpp>
#include <zor/package/model.hpp>

#include <capnp/message.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zor {

// Nesting limit 64, and no traversal limit (the largest the message layer
// accepts). Both readers start from these options but give each message a
// traversal budget of its own (below), after checking its segment table
// against the length of the input; so the work and memory of a read stay in
// proportion to the input, while every well-formed message, whatever its
// size, still reads.
[[nodiscard]] capnp::ReaderOptions capnp_reader_options() noexcept;

// The traversal budget of a message of `message_words` words. Reading a
// well-formed message traverses each of its words once, so the budget is the
// message's size plus a fixed allowance. The message layer charges one word
// more than the message holds, and charges a list of zero-sized elements one
// word per element although the elements occupy nothing: the allowance covers
// both for small counts. Repeated traversal of shared objects, and huge lists
// of zero-sized elements, exhaust the budget.
[[nodiscard]] std::uint64_t traversal_budget(std::uint64_t message_words) noexcept;

// The bytes of records that reading a message of `message_words` words may
// make from its lists: seven times the message's size, and a fixed
// allowance, so that with the message itself a read takes at most eight
// times its input. A writer's message takes at least a quarter of its
// records' size (the smallest, an entry of metadata with both texts null,
// takes two words for records of 64 bytes), so no message a writer made
// comes near it, nor an older writer's whose elements are a seventh of the
// records' size or more; a list of one-byte or zero-size elements where
// records are expected, or a list reached through many pointers, reaches it
// long before the records outgrow the input.
[[nodiscard]] std::uint64_t record_allowance(std::uint64_t message_words) noexcept;

// The limits of reading a message of `message_words` words.
[[nodiscard]] WireMessage::Limits reading_limits(std::uint64_t message_words) noexcept;

// The message framed at the start of `input` (standard unpacked stream
// framing). When its first word lies at an aligned address the message is
// read in place, and `input` must outlive this object; otherwise it is copied
// into word-aligned memory this object owns. A message that lies in
// `mapping`, the file mapping the caller says `input` is in (see
// paged_words.hpp), is read with pread into memory this object owns, page
// by page as reading reaches them; its data is handed out as it lies in
// `input`, which must then outlive the data read. Bytes after the message are
// ignored. The segment table is checked against the length of `input`
// before anything is allocated, and the reader it offers is limited to the
// traversal budget of the message's size, so the work and memory of reading
// stay in proportion to the input. Construction throws kj::Exception when the
// framing is malformed or declares more bytes than `input` holds.
//
// Readers of the message may keep pointers into its words past this object's
// life when they keep the words themselves: `input`, and the copy that
// take_copied_words hands over.
class MessageInput {
 public:
  explicit MessageInput(std::span<const std::uint8_t> input, const FileMapping* mapping = nullptr);
  MessageInput(const MessageInput&) = delete;
  MessageInput& operator=(const MessageInput&) = delete;
  ~MessageInput();

  // The root structure; its readers are valid while this object is.
  [[nodiscard]] WireStruct root() const { return message_->root(); }

  // The root again, with the reading limits as they were before any of the
  // message was read: for reading the message as a second kind once the
  // first failed, at no more cost than reading it afresh.
  [[nodiscard]] WireStruct reread_root() const {
    message_->restart();
    return message_->root();
  }

  // The copy of the message's words, null when the input is read in place.
  // The message must not be read afterwards.
  [[nodiscard]] std::shared_ptr<const void> take_copied_words() && noexcept;

 private:
  std::unique_ptr<std::uint64_t[]> copied_words_;  // of an input at an unaligned address
  std::unique_ptr<PagedWords> paged_words_;        // of an input in a mapped file
  std::optional<WireMessage> message_;
};

// Reads the message framed at the start of `input` and hands its root to
// `convert`. Any fault of the framing or of the message, while the root is
// taken or while `convert` follows pointers, is a Capnp error; the message
// is dropped before this returns.
template <class Convert>
auto read_message(std::span<const std::uint8_t> input, Convert&& convert)
    -> std::invoke_result_t<Convert, WireStruct> {
  return catching_message_errors([&] {
    MessageInput message(input);
    return std::forward<Convert>(convert)(message.root());
  });
}

// A text field as a view of its bytes in the message, when it is well-formed
// UTF-8.
[[nodiscard]] Result<std::string_view> read_text_view(std::string_view text);

// The value type of what a conversion returns: T for T and for Result<T>.
template <class T>
struct Converted {
  using type = T;
};
template <class T>
struct Converted<Result<T>> {
  using type = T;
};

// Records that can fail to read are filled where they will stay, by a
// function of the form `Result<void> fill(WireStruct, Record&)` given a
// default-constructed record: moving a record of texts and lists into place
// costs as much as reading its numbers. This names their Record.
template <class Fill>
struct FilledRecord;
template <class Record>
struct FilledRecord<Result<void>(WireStruct, Record&)> {
  using type = Record;
};

// The record a view's record stands for: a list of records claims the same
// memory whether it is decoded or viewed, so that both read the same
// messages.
template <class Record>
struct OwnedRecord {
  using type = Record;
};
template <template <Storage> class Basic, Storage S>
struct OwnedRecord<Basic<S>> {
  using type = Basic<Owned>;
};

// The error of a list of `count` records that its message's allowance does
// not hold (see record_allowance).
[[nodiscard]] PackageError too_many_records(std::uint32_t count);

// Fills `records` with the elements of a list of structures in list order,
// converted by `convert`: either a function of a WireStruct that returns a
// record and cannot fail, or a fill function (see FilledRecord), whose first
// failure ends the conversion and is located below the element's index.
// Fails before making any record when the message may not make them all.
template <class Convert, class Record>
Result<void> fill_each(WireList list, Convert&& convert, std::vector<Record>& records) {
  if (!list.claim_records(sizeof(typename OwnedRecord<Record>::type))) {
    return std::unexpected(too_many_records(list.size()));
  }
  records.reserve(list.size());
  for (std::uint32_t index = 0; index < list.size(); ++index) {
    if constexpr (std::is_invocable_v<Convert&, WireStruct>) {
      records.push_back(convert(list.struct_at(index)));
    } else if (auto filled = convert(list.struct_at(index), records.emplace_back()); !filled) {
      return std::unexpected(std::move(filled.error()).within("/" + std::to_string(index)));
    }
  }
  return {};
}

// Fills the fields of one record in reading order and keeps the first
// failure: once a field has failed, the later ones are not read. A failure,
// returned or thrown by the message layer while a pointer is followed, is
// located below "/name"; so is every failure of the elements below it.
class RecordReader {
 public:
  // A field converted by `convert`, which returns the value or a Result.
  template <class Field, class Convert>
  void read(std::string_view name, Field& field, Convert&& convert) {
    if (failure_) {
      return;
    }
    using Value = typename Converted<std::invoke_result_t<Convert&>>::type;
    auto value = catching_message_errors([&]() -> Result<Value> { return convert(); });
    if (!value) {
      fail(name, std::move(value.error()));
      return;
    }
    field = std::move(*value);
  }

  // A list field of structures, the list returned by `list`, filled into
  // `field` element by element as fill_each does: no list is built
  // elsewhere and moved into place.
  template <class Record, class List, class Convert>
  void each(std::string_view name, std::vector<Record>& field, List&& list, Convert&& convert) {
    if (failure_) {
      return;
    }
    auto filled = catching_message_errors([&] { return fill_each(list(), convert, field); });
    if (!filled) {
      fail(name, std::move(filled.error()));
    }
  }

  // A text field of `input` into `field` when it is well-formed UTF-8:
  // copied once, straight into an owned string, or kept as a view of the
  // message.
  template <class Text>
  void text(std::string_view name, Text& field, const WireStruct& input, PointerField pointer) {
    if (failure_) {
      return;
    }
    // The common case, a valid text, builds no Result: every text of a
    // message passes through here.
    std::optional<Utf8Error> invalid;
    try {
      const std::string_view bytes = input.text(pointer);
      invalid = find_utf8_error(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      if (!invalid) {
        field = Text(bytes.data(), bytes.size());
        return;
      }
    } catch (...) {
      fail(name, current_message_error());
      return;
    }
    fail(name, PackageError(*invalid));
  }

  // Nothing, or the first failure.
  [[nodiscard]] Result<void> finish() && {
    if (failure_) {
      return std::unexpected(std::move(*failure_));
    }
    return {};
  }

 private:
  void fail(std::string_view name, PackageError error) {
    failure_ = std::make_unique<PackageError>(std::move(error).within(std::string("/").append(name)));
  }

  // Held apart from the reader: an empty std::optional of an error this
  // size is cleared whole when a reader is created, once for every record.
  std::unique_ptr<PackageError> failure_;
};

// A structure field read into a new record by `fill` (see FilledRecord).
template <class Fill>
auto read_record(WireStruct input, Fill&& fill) {
  using Record = typename FilledRecord<std::remove_cvref_t<Fill>>::type;
  Result<Record> record(std::in_place);
  if (auto filled = fill(input, *record); !filled) {
    return Result<Record>(std::unexpect, std::move(filled.error()));
  }
  return record;
}

// A list of 32-bit numbers.
[[nodiscard]] std::vector<std::uint32_t> read_numbers(WireList list);

}  // namespace zor
