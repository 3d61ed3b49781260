#include "json_model.hpp"

#include "json_decode.hpp"
#include "json_encode.hpp"

namespace zorpkg {

namespace {

class StringSink final : public zor::ByteSink {
 public:
  zor::Result<void> write(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  std::string text;
};

}  // namespace

zor::Result<void> write_application_json(const zor::Application& application, zor::ByteSink& sink) {
  return write_json(application, sink);
}

std::string application_to_json(const zor::Application& application) {
  StringSink sink;
  // Appending to a string fails only by throwing.
  static_cast<void>(write_application_json(application, sink));
  return std::move(sink.text);
}

zor::Result<zor::Application> application_from_json(std::string_view text) {
  return decode_json<zor::Application>(text);
}

zor::Result<zor::Application> application_from_json(std::istream& input) {
  return decode_json<zor::Application>(input);
}

std::string profile_report_to_json(const zor::ProfileReport& report) { return dump_json(to_json_value(report)); }

}  // namespace zorpkg
