// The JSON form of applications and profile reports, as zorpkg dumps and
// packs them: an object per record with the model's field names, numbers as
// JSON integers (64-bit values exact), byte vectors as lower-case hex
// strings, enumerators by name and lists as arrays in model order.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/model.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace zorpkg {

// How numbers are written: all as JSON integers, or addresses and sizes
// (the fields named *address, *size, *offset and entry_point) as hex
// strings such as "0x4c000", which reading takes as well.
// Readable bytes that must follow a text given to the parser, which may read
// them (never uses them): at least what its wide loads need.
inline constexpr std::size_t JSON_TEXT_PADDING = 64;

enum class JsonNumbers : std::uint8_t { Decimal, HexAddresses };

// Pretty-printed JSON text of `application`, ending in a newline: streamed
// into `sink` in pieces (the sink's first failure is returned), or as one
// text.
[[nodiscard]] zor::Result<void> write_application_json(const zor::Application& application, zor::ByteSink& sink,
                                                       JsonNumbers numbers = JsonNumbers::Decimal);
[[nodiscard]] zor::Result<void> write_application_json(const zor::ApplicationView& application, zor::ByteSink& sink,
                                                       JsonNumbers numbers = JsonNumbers::Decimal);
[[nodiscard]] std::string application_to_json(const zor::Application& application);
[[nodiscard]] std::string application_to_json(const zor::ApplicationView& application);

// Builds an application from JSON text. An omitted field takes the model's
// default: zero or empty, except `compiler_version` ("0.1.0") and a host
// call's `invocations` (1). Numbers are JSON integers or hex strings
// ("0x4c000"). Invalid JSON, an unknown field (with the nearest known name
// when one is close), a wrong type or a number out of its field's range is
// an Invalid error naming the JSON path. The application is not validated
// here. `text` is borrowed for the call and copied once, to give the parser
// the bytes it reads past the end.
[[nodiscard]] zor::Result<zor::Application> application_from_json(std::string_view text);
// The same without the copy, for `text` followed by at least
// JSON_TEXT_PADDING readable bytes, such as an input of files.hpp.
[[nodiscard]] zor::Result<zor::Application> application_from_padded_json(std::string_view text);
// The same for text read from `input`, whole, into memory: up to its end or
// to its first control character other than white space, which no JSON text
// holds (so that an endless stream of zeros is refused). The caller bounds
// the stream's length.
[[nodiscard]] zor::Result<zor::Application> application_from_json(std::istream& input);

}  // namespace zorpkg
