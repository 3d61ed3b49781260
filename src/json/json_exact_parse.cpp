#include "json/json_decode.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zor::json_decode_detail {
namespace {

// Hands the event parser's values to the frames of the objects and arrays
// being parsed. Returning false stops the parse.
class FrameHandler {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit FrameHandler(Frame& document) : frames_(document) {}

  bool null() { return scalar(JsonScalar::null()); }
  bool boolean(bool value) { return scalar(JsonScalar::boolean_value(value)); }
  bool number_integer(number_integer_t value) { return other_number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) {
    return scalar(JsonScalar::unsigned_number(value));
  }
  bool number_float(number_float_t value, const string_t& /*text*/) { return other_number(Json(value)); }
  bool string(string_t& value) { return scalar(JsonScalar::string(value)); }
  bool binary(binary_t& /*value*/) { return false; }  // not in JSON text

  bool start_object(std::size_t /*size*/) { return frames_.open(true); }
  bool start_array(std::size_t /*size*/) { return frames_.open(false); }
  bool key(string_t& key) { return frames_.keep(frames_.top().key(key)); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    // The library's text starts with an identifier in brackets that means
    // nothing to people.
    std::string_view text = error.what();
    if (const auto end = text.find("] "); text.starts_with('[') && end != std::string_view::npos) {
      text.remove_prefix(end + 2);
    }
    frames_.refusal().emplace(zor::PackageError::invalid(fmt::format("invalid JSON: {}", text)));
    return false;
  }

  [[nodiscard]] std::optional<zor::PackageError>& error() { return frames_.refusal(); }

 private:
  bool scalar(const JsonScalar& value) { return frames_.keep(frames_.top().scalar(value)); }
  bool other_number(const Json& number) {
    return scalar(JsonScalar::other_number_value(number));
  }
  bool close() {
    frames_.close();
    return true;
  }

  FrameStack frames_;
};

}  // namespace

Result<void> parse_exactly(std::string_view text, Frame& document) {
  FrameHandler handler(document);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &handler);
  if (auto& error = handler.error()) {
    return std::unexpected(std::move(*error));
  }
  if (!parsed) {
    return std::unexpected(zor::PackageError::invalid("invalid JSON"));
  }
  return {};
}

}  // namespace zor::json_decode_detail
