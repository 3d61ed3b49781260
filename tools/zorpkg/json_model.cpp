#include "json_model.hpp"

#include "json_decode.hpp"
#include "json_encode.hpp"
#include "string_sink.hpp"

namespace zorpkg {
namespace {

bool is_address_or_size(std::string_view key) {
  return key.ends_with("address") || key.ends_with("size") || key.ends_with("offset") || key == "entry_point";
}

}  // namespace

zor::Result<void> write_application_json(const zor::Application& application, zor::ByteSink& sink,
                                         JsonNumbers numbers) {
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

zor::Result<zor::Application> application_from_json(std::string_view text) {
  return decode_json<zor::Application>(text);
}

zor::Result<zor::Application> application_from_json(std::istream& input) {
  return decode_json<zor::Application>(input);
}

}  // namespace zorpkg
