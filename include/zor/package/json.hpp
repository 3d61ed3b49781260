// The JSON form of applications and profile reports: an object per record
// with the model's field names, numbers as JSON integers (64-bit values
// exact), byte vectors as lower-case hex strings, enumerators by name and
// lists as arrays in model order. It is the text zorpkg dumps and packs;
// the library zor::json holds it (link zor::json, which brings
// zor::package).
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/model.hpp>
#include <zor/package/padded_bytes.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

// How numbers are written: all as JSON integers, or the fields that
// zorpkg's text output shows in hex as hex strings such as "0x4c000", which
// reading takes as well: tile addresses (address, tile_address,
// entry_point, command_address, diagnostic_address), command words
// (command, startup_mark), offsets within a page or a register block
// (command_offset, page_offset, a configuration write's offset) and the
// value a configuration write stores. Sizes, counts and host-side offsets
// stay decimal.
enum class JsonNumbers : std::uint8_t { Decimal, HexAddresses };

// How byte fields (a segment's data) are written: as lower-case hex, which
// reading takes, or as an object {"size": BYTES, "fnv1a64": "0x..."} of their
// length and 64-bit FNV-1a hash, a short form for looking at and comparing
// that reading refuses.
enum class JsonBytes : std::uint8_t { Hex, Summary };

// Pretty-printed JSON text of `application` (indent of two spaces), ending
// in a newline: streamed into `sink` in pieces (the sink's first failure is
// returned), or as one text. Texts that are not valid UTF-8 (which no read
// package holds) have their bad bytes replaced by U+FFFD; an enumerator
// outside its enumeration (only a value built in memory holds one) is
// written as its number, which reading refuses.
[[nodiscard]] Result<void> write_application_json(const Application& application, ByteSink& sink,
                                                  JsonNumbers numbers = JsonNumbers::Decimal,
                                                  JsonBytes bytes = JsonBytes::Hex);
// The same for a package read in place; the view and its bytes are
// borrowed for the call.
[[nodiscard]] Result<void> write_application_json(const ApplicationView& application, ByteSink& sink,
                                                  JsonNumbers numbers = JsonNumbers::Decimal,
                                                  JsonBytes bytes = JsonBytes::Hex);
// One tile's record alone, as write_application_json writes it inside
// "tiles".
[[nodiscard]] Result<void> write_tile_json(const TileImage& tile, ByteSink& sink,
                                           JsonNumbers numbers = JsonNumbers::Decimal,
                                           JsonBytes bytes = JsonBytes::Hex);
// The same for a tile of a package read in place, borrowed for the call.
[[nodiscard]] Result<void> write_tile_json(const TileImageView& tile, ByteSink& sink,
                                           JsonNumbers numbers = JsonNumbers::Decimal,
                                           JsonBytes bytes = JsonBytes::Hex);
// The text write_application_json writes, with decimal numbers and bytes in
// hex, as one string.
[[nodiscard]] std::string application_to_json(const Application& application);
// The same for a package read in place.
[[nodiscard]] std::string application_to_json(const ApplicationView& application);

// Builds an application from JSON text. An omitted field takes the model's
// default: zero or empty, except `compiler_version` ("0.1.0") and a host
// call's `invocations` (1). Numbers are JSON integers or hex strings
// ("0x4c000"). Invalid JSON (with its line and column), an unknown field
// (with the nearest known name when one is close), a duplicate field, a
// wrong type or a number out of its field's range is an Invalid error whose
// description starts with the JSON pointer of the value, such as
// "/tiles/0/segments/1/address: ...". The application is not validated
// here. Time is linear in the text.
// - `text` is borrowed for the call and copied once, to give the parser the
//   bytes it reads past the end;
// - `PaddedBytes` are parsed where they lie, without the copy;
// - `input` is read whole into memory, up to its end or to its first control
//   character other than white space, which no JSON text holds (so that an
//   endless stream of zeros is refused). The caller bounds the stream's
//   length.
[[nodiscard]] Result<Application> application_from_json(std::string_view text);
// The text parsed where it lies (see above).
[[nodiscard]] Result<Application> application_from_json(PaddedBytes text);
// The text read whole from `input` first (see above).
[[nodiscard]] Result<Application> application_from_json(std::istream& input);
// A fault of JSON text, as application_from_json reports the first: the
// error, and where the refused key or value starts, or where the text stops
// being JSON, as a line and a column counted from 1 (the column in bytes);
// both 0 when not known.
struct JsonFault {
  // As application_from_json would return it.
  PackageError error;
  // The line of the fault, from 1; 0 when not known.
  std::size_t line = 0;
  // The byte in that line, from 1; 0 when not known.
  std::size_t column = 0;
};

// The faults of a JSON text: the first `max_listed`, in the order of the
// text, so that the first is the error application_from_json returns; and
// how many there are in all, listed or not.
struct JsonFaults {
  // At most `max_listed` faults, in the order of the text.
  std::vector<JsonFault> listed;
  // Every fault found, including those beyond `listed`.
  std::size_t total = 0;
};

// Reads `text` (borrowed for the call) as application_from_json does, but
// goes on past each fault of content (an unknown or duplicate field, a
// wrong type, a number out of range, ...), skipping the refused value and
// all it holds, up to the end of the text or the first place where it stops
// being JSON, which is the last fault. A text application_from_json takes
// has no faults. The application read is not validated (see
// rule_failures). Fails only with Io when memory runs out.
[[nodiscard]] Result<JsonFaults> application_json_faults(std::string_view text, std::size_t max_listed);

// The JSON Schema (draft 2020-12) of the JSON form of an application as
// application_from_json reads it: every record and field, with its type,
// range, enumerators, default and a description, unknown fields refused.
// A document the schema accepts may still break a package rule (see
// validate.hpp), and one it refuses is refused by reading as well.
[[nodiscard]] std::string application_json_schema();

// The text application_from_json(std::istream&) reads from `input` (see
// there), for a caller that reads it more than once.
[[nodiscard]] std::string read_json_text(std::istream& input);

// The same read by the reference event parser alone, slower but without
// padding: it takes and refuses what application_from_json does, with the
// same errors, so that the two hold each other to account (tests, fuzzing).
[[nodiscard]] Result<Application> application_from_json_by_reference(std::string_view text);

// A profile report in the same form: written as write_application_json
// writes (addresses and sizes in hex with HexAddresses), read as
// application_from_json reads, with errors alike. An omitted field is zero
// or empty.
[[nodiscard]] Result<void> write_profile_report_json(const ProfileReport& report, ByteSink& sink,
                                                     JsonNumbers numbers = JsonNumbers::Decimal);
// The text write_profile_report_json writes with decimal numbers, as one
// string.
[[nodiscard]] std::string profile_report_to_json(const ProfileReport& report);
// Reads a report; `text` is borrowed for the call and copied once.
[[nodiscard]] Result<ProfileReport> profile_report_from_json(std::string_view text);
// Reads a report from padded bytes, parsed where they lie without the copy.
[[nodiscard]] Result<ProfileReport> profile_report_from_json(PaddedBytes text);

// JSON text written as it is produced, into a byte sink, in the layout of
// the texts above (indent of two spaces, "key": value): large documents
// never exist whole in memory. Writes one JSON document. Calls must nest
// properly: inside an object each value follows its key; the writer does
// not check this. The first failure of the sink is kept and makes the rest
// of the calls do nothing; finish() returns it. The sink is borrowed and
// must outlive the writer.
class JsonWriter {
 public:
  // Writes into `sink`, which must outlive the writer.
  explicit JsonWriter(ByteSink& sink) : sink_(sink) {}

  // Opens an object; its members follow as key() and a value each.
  void begin_object() { open('{'); }
  // Closes the innermost open object.
  void end_object() { close('}'); }
  // Opens an array; its values follow.
  void begin_array() { open('['); }
  // Closes the innermost open array.
  void end_array() { close(']'); }
  // The key of the next member of the open object, escaped as text() does.
  void key(std::string_view key);

  // A number as a JSON integer; as a hex string ("0x4c000") when it is the
  // value of a key that the predicate given to hex_numbers_for accepts.
  void number(std::uint64_t value);
  // The JSON value null.
  void null();

  // From now on, numbers that directly follow a key for which `is_hex_key`
  // is true are written as hex strings; nullptr writes every number as an
  // integer (the default).
  void hex_numbers_for(bool (*is_hex_key)(std::string_view key)) noexcept { is_hex_key_ = is_hex_key; }
  // A text, escaped; bytes that are not UTF-8 become U+FFFD.
  void text(std::string_view value);
  // A text that needs no escaping, such as hex digits or a known name.
  void plain_text(std::string_view value);
  // Bytes as a text of their lower-case hex digits, streamed piece by piece
  // (tile data runs to hundreds of megabytes); after summarise_bytes(true),
  // as the object {"size": N, "fnv1a64": "0x..."} that JsonBytes::Summary
  // describes instead.
  void hex_bytes(std::span<const std::uint8_t> bytes);
  // Whether hex_bytes() writes the summary object (true) or the hex digits
  // (false, the default) from now on.
  void summarise_bytes(bool on) noexcept { summarise_bytes_ = on; }

  // Ends the document with a newline and hands over what is still buffered.
  [[nodiscard]] Result<void> finish();

 private:
  void open(char bracket);
  void close(char bracket);
  // Starts a value: the separator and indentation it needs in an array.
  void begin_value();
  void put(std::string_view text);
  void put_escaped(std::string_view text);
  void flush();

  ByteSink& sink_;
  // One entry per open container: how many values it holds so far.
  std::vector<std::size_t> counts_;
  bool after_key_ = false;
  bool (*is_hex_key_)(std::string_view) = nullptr;
  // The key just written asks for a hex number.
  bool hex_value_ = false;
  bool summarise_bytes_ = false;
  std::string buffer_;
  std::optional<PackageError> failure_;
};

}  // namespace zor
