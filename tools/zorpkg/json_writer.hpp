// JSON text written as it is produced, into a byte sink, in the layout of
// nlohmann's dump with an indent of 2: large documents never exist whole in
// memory.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorpkg {

// Writes one JSON document. Calls must nest properly: inside an object each
// value follows its key. The first failure of the sink is kept and makes
// the rest of the calls do nothing; finish() returns it. The sink is
// borrowed and must outlive the writer.
class JsonWriter {
 public:
  explicit JsonWriter(zor::ByteSink& sink) : sink_(sink) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view key);

  // A number as a JSON integer; as a hex string ("0x4c000") when it is the
  // value of a key that the predicate given to hex_numbers_for accepts.
  void number(std::uint64_t value);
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
  // (tile data runs to hundreds of megabytes).
  void hex_bytes(std::span<const std::uint8_t> bytes);

  // Ends the document with a newline and hands over what is still buffered.
  [[nodiscard]] zor::Result<void> finish();

 private:
  void open(char bracket);
  void close(char bracket);
  // Starts a value: the separator and indentation it needs in an array.
  void begin_value();
  void put(std::string_view text);
  void put_escaped(std::string_view text);
  void flush();

  zor::ByteSink& sink_;
  // One entry per open container: how many values it holds so far.
  std::vector<std::size_t> counts_;
  bool after_key_ = false;
  bool (*is_hex_key_)(std::string_view) = nullptr;
  // The key just written asks for a hex number.
  bool hex_value_ = false;
  std::string buffer_;
  std::optional<zor::PackageError> failure_;
};

}  // namespace zorpkg
