/*
 * Parses JSON text, from a string or a stream, through nlohmann's SAX interface, feeding each
 * event to a stack of frames instead of building a tree. FrameHandler passes scalars and keys to
 * the frame on top; it opens a child frame at the start of each object or array and drops that
 * frame at its end. A frame's refusal, or the parser's own error, is kept and stops the parse.
 * parse_into wraps this and returns that error.
 */
#include "json_decode.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zorpkg::json_decode_detail {
namespace {

// Hands the parser's events to the frames of the objects and arrays being
// parsed. Returning false stops the parse.
class FrameHandler {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // The document's frame is borrowed and stays at the bottom of the stack; it is never in owned_.
  explicit FrameHandler(Frame& document) : frames_{&document} {}

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
  // Only the parsed double is passed on; the number's source text is dropped.
  bool number_float(number_float_t value, const string_t& /*text*/) { return scalar(Json(value)); }
  bool string(string_t& value) { return scalar(Json(std::move(value))); }
  bool binary(binary_t& value) { return scalar(Json::binary(std::move(value))); }

  bool start_object(std::size_t /*size*/) { return open(true); }
  bool start_array(std::size_t /*size*/) { return open(false); }
  bool key(string_t& key) { return keep(frames_.back()->key(key)); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    // The library's text starts with an identifier in brackets that means
    // nothing to people.
    std::string_view text = error.what();
    // Only a prefix that starts with '[' and runs to "] " is removed; any other text passes whole.
    if (const auto end = text.find("] "); text.starts_with('[') && end != std::string_view::npos) {
      text.remove_prefix(end + 2);
    }
    error_.emplace(zor::PackageError::invalid(fmt::format("invalid JSON: {}", text)));
    return false;
  }

  [[nodiscard]] std::optional<zor::PackageError>& error() { return error_; }

 private:
  bool scalar(const Json& value) { return keep(frames_.back()->scalar(value)); }

  bool open(bool is_object) {
    auto frame = frames_.back()->open(is_object);
    if (!frame) {
      return keep(std::unexpected(std::move(frame.error())));
    }
    // During the parse, frames_ holds one entry more than owned_, the borrowed document frame, so
    // close pops both together.
    owned_.push_back(std::move(*frame));
    frames_.push_back(owned_.back().get());
    return true;
  }

  bool close() {
    // The pointer is popped before its owner, so no entry of frames_ names a freed frame.
    frames_.pop_back();
    owned_.pop_back();
    return true;
  }

  bool keep(Result<void> stored) {
    if (!stored) {
      error_.emplace(std::move(stored.error()));
      return false;
    }
    return true;
  }

  // The document's frame first, then one per open object or array.
  std::vector<Frame*> frames_;
  std::vector<std::unique_ptr<Frame>> owned_;
  std::optional<zor::PackageError> error_;
};

}  // namespace

namespace {

template <class... Input>
Result<void> parse_with_frames(Frame& document, Input&&... input) {
  FrameHandler handler(document);
  // sax_parse returns false when a handler call does, or when the text is invalid; the handler's
  // stored error is checked first, so its message wins.
  const bool parsed = Json::sax_parse(std::forward<Input>(input)..., &handler);
  if (auto& error = handler.error()) {
    return std::unexpected(std::move(*error));
  }
  if (!parsed) {
    // This is the fallback for a parse that failed without a stored error.
    return std::unexpected(zor::PackageError::invalid("invalid JSON"));
  }
  return {};
}

}  // namespace

Result<void> parse_into(std::string_view text, Frame& document) {
  return parse_with_frames(document, text.begin(), text.end());
}

Result<void> parse_into(std::istream& input, Frame& document) { return parse_with_frames(document, input); }

}  // namespace zorpkg::json_decode_detail
