/*
 * Entry points turning applications, tile images and profile reports into JSON text and back.
 * Every writer goes through write_record_json, which turns the JsonNumbers and JsonBytes options
 * into a hex-field predicate and a summary flag for write_json; the string forms use a StringSink
 * with decimal numbers. Readers hand decode_json bytes with BYTE_PADDING after the text, and
 * stream input is first cut after its first stray control character by read_json_text.
 */
#include <zor/package/json.hpp>

#include "json/json_decode.hpp"
#include "json/json_encode.hpp"

#include "base/failure.hpp"

#include <zor/package/string_sink.hpp>

#include <algorithm>
#include <array>
#include <new>
#include <string>

namespace zor {
namespace {

// The fields of JsonNumbers::HexAddresses: those zorpkg info shows in hex.
// No record has another numeric field of these names (a profile
// metadata's value is a text).
bool is_hex_field(std::string_view key) {
  // Matched by key name alone, wherever it stands: any key ending in address is shown in hex, as
  // are the seven exact names listed.
  return key.ends_with("address") || key == "entry_point" || key == "command" || key == "startup_mark" ||
         key == "command_offset" || key == "page_offset" || key == "offset" || key == "value";
}

template <class Value>
Result<void> write_record_json(const Value& value, ByteSink& sink, JsonNumbers numbers,
                               JsonBytes bytes = JsonBytes::Hex) {
  // For Decimal the predicate is null, so no field goes hex; only JsonBytes::Summary sets the
  // summary flag, and Hex is the default for callers that pass no JsonBytes.
  return write_json(value, sink, numbers == JsonNumbers::HexAddresses ? is_hex_field : nullptr,
                    bytes == JsonBytes::Summary);
}

template <class Value>
std::string json_text(const Value& value) {
  StringSink sink;
  // Appending to a string fails only by throwing.
  static_cast<void>(write_record_json(value, sink, JsonNumbers::Decimal));
  return sink.take_text();
}

}  // namespace

Result<void> write_application_json(const Application& application, ByteSink& sink, JsonNumbers numbers,
                                    JsonBytes bytes) {
  return write_record_json(application, sink, numbers, bytes);
}

Result<void> write_application_json(const ApplicationView& application, ByteSink& sink, JsonNumbers numbers,
                                    JsonBytes bytes) {
  return write_record_json(application, sink, numbers, bytes);
}

Result<void> write_tile_json(const TileImage& tile, ByteSink& sink, JsonNumbers numbers, JsonBytes bytes) {
  return write_record_json(tile, sink, numbers, bytes);
}

Result<void> write_tile_json(const TileImageView& tile, ByteSink& sink, JsonNumbers numbers, JsonBytes bytes) {
  return write_record_json(tile, sink, numbers, bytes);
}

std::string application_to_json(const Application& application) { return json_text(application); }

std::string application_to_json(const ApplicationView& application) { return json_text(application); }

Result<Application> application_from_json(PaddedBytes text) { return decode_json<Application>(text); }

Result<Application> application_from_json(std::string_view text) {
  // PaddedBuffer supplies the padded form the PaddedBytes overload takes; the temporary lives to
  // the end of the full expression, so decoding finishes before it is destroyed.
  return application_from_json(PaddedBuffer(text).view());
}

std::string read_json_text(std::istream& input) {
  // A control character other than white space stands nowhere in JSON text:
  // the text is read up to the first one, if any, so that the parse stops
  // there, at its first fault at the latest.
  std::string text;
  // Reads 64 KiB pieces straight from the stream buffer with sgetn, unformatted, so no white space
  // is skipped or altered.
  std::array<char, std::size_t{1} << 16U> piece{};
  bool ended = false;
  while (!ended) {
    const auto got = static_cast<std::size_t>(input.rdbuf()->sgetn(piece.data(), piece.size()));
    const auto taken = std::string_view(piece.data(), got);
    const auto stop = std::ranges::find_if(taken, [](char c) {
      // A stop is any byte below 0x20 except tab, newline and carriage return, the three control
      // characters JSON allows as white space.
      return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
    // A short read means the stream ended; a found control character ends reading even if more
    // input follows.
    ended = got < piece.size() || stop != taken.end();
    // The control character itself is appended (stop + 1), e.g. a piece holding "{}", a 0x01 byte
    // and "x" appends "{}" and the 0x01, so the text ends in the character that cut it short.
    text.append(taken.begin(), stop == taken.end() ? stop : stop + 1);
  }
  return text;
}

Result<Application> application_from_json(std::istream& input) {
  auto text = read_json_text(input);
  // The size is taken before the zeros are appended, so the span covers only the JSON and the
  // BYTE_PADDING zeros follow it in the same string as its padding.
  const auto size = text.size();
  text.append(BYTE_PADDING, '\0');
  return application_from_json(
      PaddedBytes::assume_padded(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), size)));
}

// A function-try-block: a bad_alloc thrown while the faults are gathered becomes an out_of_memory
// error instead of an exception; other exceptions pass through.
Result<JsonFaults> application_json_faults(std::string_view text, std::size_t max_listed) try {
  return json_faults<Application>(text, max_listed);
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

Result<Application> application_from_json_by_reference(std::string_view text) {
  return decode_json_exactly<Application>(text);
}

// Reports pass no JsonBytes, so their byte fields take the default, Hex.
Result<void> write_profile_report_json(const ProfileReport& report, ByteSink& sink, JsonNumbers numbers) {
  return write_record_json(report, sink, numbers);
}

std::string profile_report_to_json(const ProfileReport& report) { return json_text(report); }

Result<ProfileReport> profile_report_from_json(PaddedBytes text) { return decode_json<ProfileReport>(text); }

Result<ProfileReport> profile_report_from_json(std::string_view text) {
  return profile_report_from_json(PaddedBuffer(text).view());
}

}  // namespace zor
