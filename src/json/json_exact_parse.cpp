#include "json/json_decode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zor::json_decode_detail {
namespace {

// The text's characters as the event parser reads them, one at a time,
// noting the last one read: at each event, that is the end of the token
// just read (or, after a number, the character that ended it), so that a
// fault can be placed in the text.
class NotingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  NotingIterator() = default;
  NotingIterator(const char* at, const char** last_read) : at_(at), last_read_(last_read) {}

  reference operator*() const {
    *last_read_ = at_;
    return *at_;
  }
  NotingIterator& operator++() {
    ++at_;
    return *this;
  }
  NotingIterator operator++(int) {
    auto before = *this;
    ++at_;
    return before;
  }
  bool operator==(const NotingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** last_read_ = nullptr;
};

// What the parser handed over last, which says where its token starts.
enum class Event : std::uint8_t { Text, Word, Bracket };

bool is_word_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
         c == '.';
}

// The offset of the first character of the token whose last character read
// is at `last` (see NotingIterator).
std::size_t token_start(std::string_view text, std::size_t last, Event event) {
  switch (event) {
    case Event::Text: {
      // Back from the closing quote to the opening one: the first quote
      // behind an even number of backslashes, as every quote inside a
      // string stands behind an odd number.
      for (std::size_t at = last; at-- > 0;) {
        if (text[at] != '"') {
          continue;
        }
        std::size_t backslashes = 0;
        while (backslashes < at && text[at - 1 - backslashes] == '\\') {
          ++backslashes;
        }
        if (backslashes % 2 == 0) {
          return at;
        }
      }
      return 0;
    }
    case Event::Word: {
      // A number is followed by the character that ended it, unless the
      // text ended.
      std::size_t end = is_word_character(text[last]) ? last + 1 : last;
      while (end > 0 && is_word_character(text[end - 1])) {
        --end;
      }
      return end;
    }
    case Event::Bracket:
      break;
  }
  return last;
}

// "at line L, column C" in the event parser's text of a syntax error.
std::optional<std::pair<std::size_t, std::size_t>> syntax_position(std::string_view what) {
  constexpr std::string_view LINE = "at line ";
  constexpr std::string_view COLUMN = ", column ";
  const auto at = what.find(LINE);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  const char* const end = what.data() + what.size();
  std::size_t line = 0;
  std::size_t column = 0;
  const auto read_line = std::from_chars(what.data() + at + LINE.size(), end, line);
  if (read_line.ec != std::errc() || !std::string_view(read_line.ptr, end).starts_with(COLUMN)) {
    return std::nullopt;
  }
  if (std::from_chars(read_line.ptr + COLUMN.size(), end, column).ec != std::errc()) {
    return std::nullopt;
  }
  return std::pair(line, column);
}

// Lines and columns of offsets met in rising order, counted once over the
// text.
class TextPositions {
 public:
  explicit TextPositions(std::string_view text) : text_(text) {}

  std::pair<std::size_t, std::size_t> at(std::size_t offset) {
    for (; scanned_ < offset; ++scanned_) {
      if (text_[scanned_] == '\n') {
        ++line_;
        line_start_ = scanned_ + 1;
      }
    }
    return {line_, offset - line_start_ + 1};
  }

 private:
  std::string_view text_;
  std::size_t scanned_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

// Hands the event parser's values to the frames of the objects and arrays
// being parsed. Returning false stops the parse. With `collected`, faults of
// content are listed there with their place in the text, and the parse goes
// on up to the end or a fault of syntax.
class FrameHandler final : public FaultSink {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  FrameHandler(std::string_view text, Frame& document, JsonFaults* collected = nullptr, std::size_t max_listed = 0)
      : frames_(document, collected == nullptr ? nullptr : this),
        text_(text),
        positions_(text),
        collected_(collected),
        max_listed_(max_listed) {}

  bool null() { return scalar(Event::Word, JsonScalar::null()); }
  bool boolean(bool value) { return scalar(Event::Word, JsonScalar::boolean_value(value)); }
  bool number_integer(number_integer_t value) { return other_number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) {
    return scalar(Event::Word, JsonScalar::unsigned_number(value));
  }
  bool number_float(number_float_t value, const string_t& /*text*/) { return other_number(Json(value)); }
  bool string(string_t& value) { return scalar(Event::Text, JsonScalar::string(value)); }
  bool binary(binary_t& /*value*/) { return false; }  // not in JSON text

  bool start_object(std::size_t /*size*/) { return open(true); }
  bool start_array(std::size_t /*size*/) { return open(false); }
  bool key(string_t& key) {
    event_ = Event::Text;
    return frames_.key(key);
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& error) {
    // The library's text starts with an identifier in brackets that means
    // nothing to people.
    std::string_view text = error.what();
    if (const auto end = text.find("] "); text.starts_with('[') && end != std::string_view::npos) {
      text.remove_prefix(end + 2);
    }
    // A syntax error names its line and column; a value the library cannot
    // hold (a number beyond any type) names neither, so it is placed at its
    // token, which ends where reading stopped, and at its path.
    const auto syntax = syntax_position(text);
    auto refused = syntax ? zor::PackageError::invalid(fmt::format("invalid JSON: {}", text))
                          : zor::PackageError::invalid(fmt::format("{}: invalid JSON: {}", frames_.current_path(), text));
    if (collected_ != nullptr) {
      const auto token_start = std::min(position, text_.size()) - std::min(position, last_token.size());
      add(std::move(refused), syntax ? *syntax : positions_.at(token_start));
    } else {
      frames_.refusal().emplace(std::move(refused));
    }
    return false;
  }

  // A fault of content at the token just read.
  void fault(zor::PackageError error) override {
    if (collected_->listed.size() >= max_listed_) {
      ++collected_->total;
      return;
    }
    const auto last = static_cast<std::size_t>(last_read_ - text_.data());
    add(std::move(error), positions_.at(token_start(text_, last, event_)));
  }

  [[nodiscard]] std::optional<zor::PackageError>& error() { return frames_.refusal(); }
  [[nodiscard]] NotingIterator begin() { return {text_.data(), &last_read_}; }
  [[nodiscard]] NotingIterator end() { return {text_.data() + text_.size(), &last_read_}; }

 private:
  void add(zor::PackageError error, std::pair<std::size_t, std::size_t> position) {
    ++collected_->total;
    if (collected_->listed.size() < max_listed_) {
      collected_->listed.push_back(
          JsonFault{.error = std::move(error), .line = position.first, .column = position.second});
    }
  }
  bool scalar(Event event, const JsonScalar& value) {
    event_ = event;
    return frames_.scalar(value);
  }
  bool other_number(const Json& number) { return scalar(Event::Word, JsonScalar::other_number_value(number)); }
  bool open(bool is_object) {
    event_ = Event::Bracket;
    return frames_.open(is_object);
  }
  bool close() {
    frames_.close();
    return true;
  }

  FrameStack frames_;
  std::string_view text_;
  const char* last_read_ = nullptr;
  Event event_ = Event::Bracket;
  TextPositions positions_;
  JsonFaults* collected_;
  std::size_t max_listed_;
};

}  // namespace

Result<void> parse_exactly(std::string_view text, Frame& document) {
  FrameHandler handler(text, document);
  const bool parsed = Json::sax_parse(handler.begin(), handler.end(), &handler);
  if (auto& error = handler.error()) {
    return std::unexpected(std::move(*error));
  }
  if (!parsed) {
    return std::unexpected(zor::PackageError::invalid("invalid JSON"));
  }
  return {};
}

JsonFaults collect_faults(std::string_view text, Frame& document, std::size_t max_listed) {
  JsonFaults faults;
  FrameHandler handler(text, document, &faults, max_listed);
  static_cast<void>(Json::sax_parse(handler.begin(), handler.end(), &handler));
  return faults;
}

}  // namespace zor::json_decode_detail
