/*
 * Writes applications and application views as JSON and reads applications back. The writers pass
 * write_json a key predicate that picks which numbers become hex strings. The readers all end in
 * decode_padded_json, on text followed by JSON_TEXT_PADDING zero bytes; when the caller's buffer
 * has no such padding, they copy the text into one that has.
 */
#include "json_model.hpp"

#include "json_decode.hpp"
#include "json_encode.hpp"
#include "string_sink.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace zorpkg {
namespace {

bool is_address_or_size(std::string_view key) {
  // Keys are matched by suffix, so a key such as load_address, code_size or one ending in offset
  // matches, as does entry_point exactly.
  return key.ends_with("address") || key.ends_with("size") || key.ends_with("offset") || key == "entry_point";
}

}  // namespace

zor::Result<void> write_application_json(const zor::Application& application, zor::ByteSink& sink,
                                         JsonNumbers numbers) {
  // With Decimal, no predicate is passed.
  return write_json(application, sink, numbers == JsonNumbers::HexAddresses ? is_address_or_size : nullptr);
}

zor::Result<void> write_application_json(const zor::ApplicationView& application, zor::ByteSink& sink,
                                         JsonNumbers numbers) {
  return write_json(application, sink, numbers == JsonNumbers::HexAddresses ? is_address_or_size : nullptr);
}

namespace {

template <zor::Storage S>
std::string json_text(const zor::BasicApplication<S>& application) {
  StringSink sink;
  // Appending to a string fails only by throwing.
  static_cast<void>(write_application_json(application, sink));
  return sink.take_text();
}

}  // namespace

std::string application_to_json(const zor::Application& application) { return json_text(application); }

std::string application_to_json(const zor::ApplicationView& application) { return json_text(application); }

zor::Result<zor::Application> application_from_padded_json(std::string_view text) {
  return decode_padded_json<zor::Application>(text);
}

zor::Result<zor::Application> application_from_json(std::string_view text) {
  std::string padded;
  padded.reserve(text.size() + JSON_TEXT_PADDING);
  padded.append(text).append(JSON_TEXT_PADDING, '\0');
  // The view keeps the original length, so the zeros lie past its end, where the parser may read.
  return application_from_padded_json(std::string_view(padded).substr(0, text.size()));
}

zor::Result<zor::Application> application_from_json(std::istream& input) {
  // A control character other than white space stands nowhere in JSON text:
  // the text is read up to the first one, if any, so that the parse stops
  // there, at its first fault at the latest.
  std::string text;
  std::array<char, std::size_t{1} << 16U> piece{};
  bool ended = false;
  while (!ended) {
    // sgetn reads from the stream buffer directly, in pieces of 64 KiB.
    const auto got = static_cast<std::size_t>(input.rdbuf()->sgetn(piece.data(), piece.size()));
    const auto taken = std::string_view(piece.data(), got);
    const auto stop = std::ranges::find_if(taken, [](char c) {
      return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
    // A short piece means the stream has ended.
    ended = got < piece.size() || stop != taken.end();
    // The control character itself is kept, so the parser meets it and fails there: text of
    // "{\"a\":1}" followed by zeros stops after the first zero.
    text.append(taken.begin(), stop == taken.end() ? stop : stop + 1);
  }
  const auto size = text.size();
  text.append(JSON_TEXT_PADDING, '\0');
  // The padding again lies past the end of the view.
  return application_from_padded_json(std::string_view(text).substr(0, size));
}

}  // namespace zorpkg
