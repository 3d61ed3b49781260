// Decoding on the SIMD parser's walk (json_walk.hpp): its events go to the
// frames, and scalars are read from their raw tokens, so that strings
// without escapes, such as the hex of byte vectors, are read in place.
#include "json/json_decode.hpp"
#include "json/json_walk.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace zor::json_decode_detail {
namespace {

using json_walk::Step;

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Digits without sign, fraction, exponent or leading zero that fit 64 bits;
// every other number is left to the JSON library, which reads it as it
// always has.
std::optional<std::uint64_t> plain_unsigned(std::string_view token) {
  if (token.empty() || (token.front() == '0' && token.size() > 1)) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
  if (error != std::errc{} || end != token.data() + token.size()) {
    return std::nullopt;
  }
  return number;
}

// The JSON library's reading of one token, or nothing when it is no JSON
// or holds a zero byte, which its parser takes for the end of the text.
std::optional<Json> read_token(std::string_view token) {
  if (token.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  auto value = Json::parse(token.begin(), token.end(), nullptr, false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

class FrameTarget final : public json_walk::Target {
 public:
  FrameTarget(Frame& document, std::string_view text) : frames_(document), text_end_(text.data() + text.size()) {}

  Step open(bool is_object) override { return step(frames_.open(is_object)); }
  void close() override { frames_.close(); }

  Step key(const char* key) override {
    // The end of the text bounds the search too: a mapped file truncated
    // since the parser saw the closing quote reads as zeros.
    const char* end = key;
    while (end < text_end_ && *end != '"' && *end != '\\') {
      ++end;
    }
    if (end == text_end_ || *end == '\\') {
      return Step::NotTaken;  // no field name needs escapes
    }
    return store_key({key, static_cast<std::size_t>(end - key)});
  }

  Step scalar(std::string_view token) override {
    while (!token.empty() && is_json_whitespace(token.back())) {
      token.remove_suffix(1);
    }
    if (token.empty()) {
      return Step::NotTaken;
    }
    if (token.front() == '"') {
      if (token.size() < 2 || token.back() != '"') {
        return Step::NotTaken;
      }
      const auto text = token.substr(1, token.size() - 2);
      if (text.find('\\') == std::string_view::npos) {
        return store(JsonScalar::string(text));
      }
      const auto unescaped = read_token(token);
      if (!unescaped || !unescaped->is_string()) {
        return Step::NotTaken;
      }
      return store(JsonScalar::string(unescaped->get_ref<const Json::string_t&>()));
    }
    if (token == "true" || token == "false") {
      return store(JsonScalar::boolean_value(token == "true"));
    }
    if (token == "null") {
      return store(JsonScalar::null());
    }
    if (const auto number = plain_unsigned(token)) {
      return store(JsonScalar::unsigned_number(*number));
    }
    const auto number = read_token(token);
    if (!number || !number->is_number()) {
      return Step::NotTaken;
    }
    return store(JsonScalar::other_number_value(*number));
  }

  [[nodiscard]] std::optional<zor::PackageError>& refusal() noexcept { return frames_.refusal(); }

 private:
  static Step step(bool went_on) { return went_on ? Step::Go : Step::Refused; }
  Step store(const JsonScalar& value) { return step(frames_.scalar(value)); }
  Step store_key(std::string_view key) { return step(frames_.key(key)); }

  FrameStack frames_;
  const char* text_end_;
};

}  // namespace

std::optional<Result<void>> parse_fast(PaddedBytes text, Frame& document) {
  FrameTarget target(document, text.text());
  switch (json_walk::walk(text, target)) {
    case Step::Go:
      return Result<void>();
    case Step::Refused:
      return Result<void>(std::unexpect, std::move(*target.refusal()));
    case Step::NotTaken:
      break;
  }
  return std::nullopt;
}

}  // namespace zor::json_decode_detail
