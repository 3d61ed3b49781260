// The JSON form of applications and profile reports, as zorpkg dumps and
// packs them: an object per record with the model's field names, numbers as
// JSON integers (64-bit values exact), byte vectors as lower-case hex
// strings, enumerators by name and lists as arrays in model order.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/model.hpp>

#include <istream>
#include <string>
#include <string_view>

namespace zorpkg {

// Pretty-printed JSON text of `application`, ending in a newline: streamed
// into `sink` in pieces (the sink's first failure is returned), or as one
// text.
[[nodiscard]] zor::Result<void> write_application_json(const zor::Application& application, zor::ByteSink& sink);
[[nodiscard]] zor::Result<void> write_application_json(const zor::ApplicationView& application, zor::ByteSink& sink);
[[nodiscard]] std::string application_to_json(const zor::Application& application);

// Builds an application from JSON text. An omitted field takes the model's
// default: zero or empty, except `compiler_version` ("0.1.0") and a host
// call's `invocations` (1). Invalid JSON, an unknown field, a wrong type or a number out of its
// field's range is an Invalid error naming the JSON path. The application
// is not validated here.
[[nodiscard]] zor::Result<zor::Application> application_from_json(std::string_view text);
// The same for text read from `input` no further than the first fault.
[[nodiscard]] zor::Result<zor::Application> application_from_json(std::istream& input);

}  // namespace zorpkg
