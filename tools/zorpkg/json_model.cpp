#include "json_model.hpp"

#include "json_decode.hpp"
#include "json_encode.hpp"
#include "string_sink.hpp"

namespace zorpkg {

zor::Result<void> write_application_json(const zor::Application& application, zor::ByteSink& sink) {
  return write_json(application, sink);
}

zor::Result<void> write_application_json(const zor::ApplicationView& application, zor::ByteSink& sink) {
  return write_json(application, sink);
}

std::string application_to_json(const zor::Application& application) {
  StringSink sink;
  // Appending to a string fails only by throwing.
  static_cast<void>(write_application_json(application, sink));
  return sink.take_text();
}

zor::Result<zor::Application> application_from_json(std::string_view text) {
  return decode_json<zor::Application>(text);
}

zor::Result<zor::Application> application_from_json(std::istream& input) {
  return decode_json<zor::Application>(input);
}


}  // namespace zorpkg
