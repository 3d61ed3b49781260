// JSON values as model values. Every field is optional and starts at its
// zero value (or at the record's own default); unknown fields, wrong types
// and numbers out of a field's range are errors that name the JSON path of
// the offending value.
#pragma once

#include "json/json_encode.hpp"

#include <zor/package/error.hpp>
#include <zor/package/fields.hpp>
#include <zor/package/json.hpp>
#include <zor/package/model.hpp>
#include <zor/package/padded_bytes.hpp>

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zor {

// The location of a value in a JSON document as a chain of parents, so that
// decoding builds the pointer text only when it reports an error.
class JsonPath {
 public:
  JsonPath() = default;
  JsonPath(const JsonPath& parent, std::string_view key) : parent_(&parent), key_(key) {}
  JsonPath(const JsonPath& parent, std::size_t index) : parent_(&parent), index_(index) {}

  // JSON pointer form, for example /tiles/0/segments/1/address; "/" for the
  // document itself.
  [[nodiscard]] std::string text() const;

 private:
  void append_to(std::string& out) const;

  const JsonPath* parent_ = nullptr;
  std::string_view key_;
  std::optional<std::size_t> index_;
};

namespace json_decode_detail {

using zor::Result;

// A value as a frame receives it: a number, string, boolean or null, or the
// kind of an object or array that stands where a scalar was expected. It
// borrows its text and number, which outlive the call it is handed to.
struct JsonScalar {
  enum class Kind : std::uint8_t { Null, Boolean, Unsigned, OtherNumber, String, Object, Array };

  [[nodiscard]] static JsonScalar null() { return JsonScalar(Kind::Null); }
  [[nodiscard]] static JsonScalar boolean_value(bool value) {
    auto scalar = JsonScalar(Kind::Boolean);
    scalar.boolean = value;
    return scalar;
  }
  [[nodiscard]] static JsonScalar unsigned_number(std::uint64_t value) {
    auto scalar = JsonScalar(Kind::Unsigned);
    scalar.number = value;
    return scalar;
  }
  [[nodiscard]] static JsonScalar other_number_value(const Json& value) {
    auto scalar = JsonScalar(Kind::OtherNumber);
    scalar.other_number = &value;
    return scalar;
  }
  [[nodiscard]] static JsonScalar string(std::string_view value) {
    auto scalar = JsonScalar(Kind::String);
    scalar.text = value;
    return scalar;
  }
  [[nodiscard]] static JsonScalar container(bool is_object) {
    return JsonScalar(is_object ? Kind::Object : Kind::Array);
  }
  [[nodiscard]] bool is_string() const noexcept { return kind == Kind::String; }

  Kind kind;
  bool boolean = false;
  // An integer of 0 to 2^64 - 1 written without sign, fraction or exponent.
  std::uint64_t number = 0;
  // Any other number (negative, "-0", fractional, with an exponent or beyond
  // 64 bits) as the JSON library reads it.
  const Json* other_number = nullptr;
  // A string's unescaped text.
  std::string_view text;

 private:
  explicit JsonScalar(Kind of) : kind(of) {}
};

zor::PackageError error_at(const JsonPath& path, std::string_view detail);
zor::PackageError type_error(const JsonPath& path, std::string_view expected, const JsonScalar& found);
// "unknown field", with the nearest of `known` when one is close.
std::string unknown_field(std::string_view key, std::span<const std::string_view> known);

Result<void> decode(const JsonScalar& value, std::string& out, const JsonPath& path);
// Hex digit pairs straight into `out`, sized once.
Result<void> decode(const JsonScalar& value, std::vector<std::uint8_t>& out, const JsonPath& path);
Result<std::uint64_t> decode_unsigned(const JsonScalar& value, std::uint64_t max, std::string_view width,
                                      const JsonPath& path);

template <std::unsigned_integral Number>
Result<void> decode(const JsonScalar& value, Number& out, const JsonPath& path) {
  constexpr auto width = std::numeric_limits<Number>::digits == 64 ? "unsigned 64-bit" : "unsigned 32-bit";
  static_assert(std::numeric_limits<Number>::digits == 64 || std::numeric_limits<Number>::digits == 32);
  auto number = decode_unsigned(value, std::numeric_limits<Number>::max(), width, path);
  if (!number) {
    return zor::forward_error(std::move(number));
  }
  out = static_cast<Number>(*number);
  return {};
}

template <zor::fields::Enumeration Enum>
Result<void> decode(const JsonScalar& value, Enum& out, const JsonPath& path) {
  using Names = zor::fields::Enumerators<Enum>;
  if (value.is_string()) {
    for (const auto& [enumerator, name] : Names::names) {
      if (name == value.text) {
        out = enumerator;
        return {};
      }
    }
  }
  std::string expected;
  for (const auto& [enumerator, name] : Names::names) {
    expected += expected.empty() ? "one of " : ", ";
    expected += name;
  }
  if (value.is_string()) {
    return std::unexpected(error_at(
        path, fmt::format("unknown {} \"{}\", expected {}", Names::name, value.text, expected)));
  }
  return std::unexpected(type_error(path, fmt::format("{} name ({})", Names::name, expected), value));
}

// The decoding of a document follows its parse: each object or array being
// parsed has a frame that stores what arrives into its model value, so no
// document is built and the first fault ends the parse. A frame refuses an
// object or array where the schema has none, so the nesting of a parse is
// bounded by the schema's.
class Frame {
 public:
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  virtual ~Frame() = default;

  // The next member of an object is named `key`.
  virtual Result<void> key(std::string_view key) = 0;
  // The next member or element is a number, string, boolean or null.
  virtual Result<void> scalar(const JsonScalar& value) = 0;
  // The next member or element is an object or array, whose content the
  // returned frame takes until it ends.
  virtual Result<std::unique_ptr<Frame>> open(bool is_object) = 0;
  // Where the frame's own value lies, and where its next member or element
  // does (its last when it has one already), as JSON pointers: the place of
  // a fault the parser finds in the text of a value, such as a number too
  // large for any type.
  [[nodiscard]] virtual std::string path() const = 0;
  [[nodiscard]] virtual std::string next_path() const = 0;
};

template <class Value>
struct IsList : std::false_type {};
template <class Element>
struct IsList<std::vector<Element>> : std::bool_constant<!std::same_as<Element, std::uint8_t>> {};

// A scalar stored at `path` into `out`.
template <class Value>
Result<void> store(const JsonScalar& value, Value& out, const JsonPath& path) {
  if constexpr (zor::fields::Record<Value>) {
    return std::unexpected(type_error(path, "an object", value));
  } else if constexpr (IsList<Value>::value) {
    return std::unexpected(type_error(path, "an array", value));
  } else {
    return decode(value, out, path);
  }
}

template <class Value>
Result<std::unique_ptr<Frame>> open(Value& out, bool is_object, const JsonPath& path);

// The members of an object, stored into the fields of a record.
template <zor::fields::Record Record>
class RecordFrame final : public Frame {
 public:
  RecordFrame(Record& out, const JsonPath& path) : out_(out), path_(path) {}

  Result<void> key(std::string_view key) override {
    std::size_t index = 0;
    const bool known = std::apply(
        [&](const auto&... field) { return ((field.name == key || (++index, false)) || ...); }, fields());
    if (!known) {
      return std::unexpected(error_at(JsonPath(path_, key), unknown_field(key, field_names())));
    }
    const auto bit = std::uint64_t{1} << index;
    if ((seen_ & bit) != 0) {
      return std::unexpected(error_at(JsonPath(path_, key), "duplicate field"));
    }
    seen_ |= bit;
    current_ = index;
    return {};
  }

  Result<void> scalar(const JsonScalar& value) override {
    return with_current<Result<void>>(
        [&](auto& member, const JsonPath& path) { return store(value, member, path); });
  }

  Result<std::unique_ptr<Frame>> open(bool is_object) override {
    return with_current<Result<std::unique_ptr<Frame>>>(
        [&](auto& member, const JsonPath& path) { return json_decode_detail::open(member, is_object, path); });
  }

  [[nodiscard]] std::string path() const override { return path_.text(); }
  [[nodiscard]] std::string next_path() const override {
    return seen_ == 0 ? path() : JsonPath(path_, field_names()[current_]).text();
  }

 private:
  static constexpr auto& fields() { return zor::fields::RecordFields<Record>::fields; }
  static std::vector<std::string_view> field_names() {
    return std::apply([](const auto&... field) { return std::vector<std::string_view>{field.name...}; }, fields());
  }
  static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(fields())>> <= 64);

  // Calls `use` with the member of the current field and its path.
  template <class Outcome, class Use>
  Outcome with_current(Use&& use) {
    Outcome outcome;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
          ((index++ == current_ &&
            (member_path_ = JsonPath(path_, field.name), outcome = use(out_.*field.member, member_path_), true)) ||
           ...);
        },
        fields());
    return outcome;
  }

  Record& out_;
  JsonPath path_;
  std::uint64_t seen_ = 0;
  std::size_t current_ = 0;
  // The path of the current member, which the frame of an object or array
  // member refers to while it lives.
  JsonPath member_path_;
};

// The elements of an array, appended to a list.
template <class Element>
class ListFrame final : public Frame {
 public:
  ListFrame(std::vector<Element>& out, const JsonPath& path) : out_(out), path_(path) { out_.clear(); }

  Result<void> key(std::string_view /*key*/) override { return {}; }  // arrays have no keys

  Result<void> scalar(const JsonScalar& value) override {
    auto& element = next();
    return store(value, element, element_path_);
  }

  Result<std::unique_ptr<Frame>> open(bool is_object) override {
    auto& element = next();
    return json_decode_detail::open(element, is_object, element_path_);
  }

  [[nodiscard]] std::string path() const override { return path_.text(); }
  [[nodiscard]] std::string next_path() const override { return JsonPath(path_, out_.size()).text(); }

 private:
  Element& next() {
    element_path_ = JsonPath(path_, out_.size());
    out_.emplace_back();  // an omitted field keeps the model's default, the schema's
    return out_.back();
  }

  std::vector<Element>& out_;
  JsonPath path_;
  JsonPath element_path_;
};

template <class Value>
Result<std::unique_ptr<Frame>> open(Value& out, bool is_object, const JsonPath& path) {
  const auto found = JsonScalar::container(is_object);
  if constexpr (zor::fields::Record<Value>) {
    if (is_object) {
      return std::make_unique<RecordFrame<Value>>(out, path);
    }
    return std::unexpected(type_error(path, "an object", found));
  } else if constexpr (IsList<Value>::value) {
    if (!is_object) {
      return std::make_unique<ListFrame<typename Value::value_type>>(out, path);
    }
    return std::unexpected(type_error(path, "an array", found));
  } else {
    // A value that is neither record nor list takes no object or array;
    // its own decoding says what it expected.
    auto refused = decode(found, out, path);
    return std::unexpected(refused ? type_error(path, "a scalar", found) : std::move(refused.error()));
  }
}

// The document itself: one value stored into `out`.
template <class Value>
class DocumentFrame final : public Frame {
 public:
  explicit DocumentFrame(Value& out) : out_(out) {}

  Result<void> key(std::string_view /*key*/) override { return {}; }  // not inside an object
  Result<void> scalar(const JsonScalar& value) override { return store(value, out_, path_); }
  Result<std::unique_ptr<Frame>> open(bool is_object) override {
    return json_decode_detail::open(out_, is_object, path_);
  }
  [[nodiscard]] std::string path() const override { return path_.text(); }
  [[nodiscard]] std::string next_path() const override { return path_.text(); }

 private:
  Value& out_;
  JsonPath path_;
};

// Where a parse that goes on past faults of content puts them, in the
// order of the text.
class FaultSink {
 public:
  FaultSink() = default;
  FaultSink(const FaultSink&) = delete;
  FaultSink& operator=(const FaultSink&) = delete;

  // A value, key or container refused at the event just handed over.
  virtual void fault(zor::PackageError error) = 0;

 protected:
  ~FaultSink() = default;
};

// The frames of the objects and arrays being parsed, the document's first,
// fed the parser's events. Without a fault sink the first refusal stops the
// parse and is kept; with one, each refusal goes to the sink and the parse
// goes on: the refused value (and the value of a refused key) is skipped,
// a refused object or array with all it holds, so that one fault is not
// reported again by what it contains.
class FrameStack {
 public:
  explicit FrameStack(Frame& document, FaultSink* faults = nullptr) : frames_{&document}, faults_(faults) {}

  // Each event returns false when it stops the parse.
  [[nodiscard]] bool key(std::string_view key);
  [[nodiscard]] bool scalar(const JsonScalar& value);
  [[nodiscard]] bool open(bool is_object);
  void close() noexcept;
  [[nodiscard]] std::optional<zor::PackageError>& refusal() noexcept { return refusal_; }
  // Where the value being read lies, as a JSON pointer: that of the object
  // or array holding it when it is being skipped.
  [[nodiscard]] std::string current_path() const;

 private:
  [[nodiscard]] Frame& top() const noexcept { return *frames_.back(); }
  // Whether the parse goes on after `stored`: a refusal is kept (and the
  // parse stops) or handed to the fault sink.
  [[nodiscard]] bool keep(Result<void> stored);
  // Whether the event is one of a value being skipped, which then counts
  // as seen.
  [[nodiscard]] bool skipping(bool opens);

  std::vector<Frame*> frames_;
  std::vector<std::unique_ptr<Frame>> owned_;
  std::optional<zor::PackageError> refusal_;
  FaultSink* faults_;
  // The next value is skipped: its key was refused.
  bool skip_next_ = false;
  // How deep the parse is inside a skipped object or array.
  std::size_t skipped_depth_ = 0;
};

// Parses `text` with the SIMD parser as one JSON document and hands its values to `document` and the
// frames it opens; stops at the first fault of content, an Invalid error.
// Nothing when the text is not taken as it is (malformed, or a key with
// escapes): parse_exactly, from a fresh document, then says what it holds.
// Nothing is thrown but bad_alloc.
[[nodiscard]] std::optional<Result<void>> parse_fast(PaddedBytes text, Frame& document);
// The reference parse, the JSON library's event parser: stops at the first
// fault of syntax or content; malformed text and trailing content are
// Invalid errors that give the line and column.
[[nodiscard]] Result<void> parse_exactly(std::string_view text, Frame& document);
// The reference parse going on past faults of content (see FrameStack) up to
// the end of the text or its first fault of syntax: the first `max_listed`
// faults with where they lie, and how many there are. Nothing is thrown but
// bad_alloc.
[[nodiscard]] JsonFaults collect_faults(std::string_view text, Frame& document, std::size_t max_listed);

}  // namespace json_decode_detail

// Decodes `text` with the reference event parser alone, which reads it as
// decode_json does, but slower; needs no padding.
template <class Value>
zor::Result<Value> decode_json_exactly(std::string_view text) {
  Value decoded{};
  json_decode_detail::DocumentFrame<Value> document(decoded);
  if (auto parsed = json_decode_detail::parse_exactly(text, document); !parsed) {
    return zor::forward_error(std::move(parsed));
  }
  return decoded;
}

// Decodes the JSON text `text` into a `Value` that starts from its default,
// while it is parsed: time linear in the text, and memory for the value.
// `text` is borrowed for the call only. Malformed text costs a second
// parse, which reports it.
template <class Value>
zor::Result<Value> decode_json(PaddedBytes text) {
  Value decoded{};
  json_decode_detail::DocumentFrame<Value> document(decoded);
  if (auto parsed = json_decode_detail::parse_fast(text, document)) {
    if (!*parsed) {
      return std::unexpected(std::move(parsed->error()));
    }
    return decoded;
  }
  return decode_json_exactly<Value>(text.text());
}

// The faults of `text` read as a `Value` (see collect_faults).
template <class Value>
zor::JsonFaults json_faults(std::string_view text, std::size_t max_listed) {
  Value decoded{};
  json_decode_detail::DocumentFrame<Value> document(decoded);
  return json_decode_detail::collect_faults(text, document, max_listed);
}

}  // namespace zor
