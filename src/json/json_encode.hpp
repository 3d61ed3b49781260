// Model values as JSON: records as objects in model field order, numbers as
// integers, byte vectors as lower-case hex, enumerators by name. Either as
// JSON values or streamed as text through a JsonWriter.
#pragma once

#include "json/hex_text.hpp"

#include <zor/package/fields.hpp>
#include <zor/package/json.hpp>

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace zor {

// Objects keep their keys in insertion order, so output follows the model.
using Json = nlohmann::ordered_json;

namespace json_encode_detail {

inline Json encode(std::unsigned_integral auto value) { return value; }

inline Json encode(std::string_view value) { return value; }

inline Json encode(std::span<const std::uint8_t> bytes) { return hex_text(bytes); }

inline Json encode(const std::vector<std::uint8_t>& bytes) { return hex_text(bytes); }

// A value outside the enumeration (only an application built in memory can
// hold one) is written as its number, which decoding then rejects.
template <zor::fields::Enumeration Enum>
Json encode(Enum value) {
  const auto name = zor::fields::enumerator_name(value);
  if (name.empty()) {
    return static_cast<std::underlying_type_t<Enum>>(value);
  }
  return name;
}

template <zor::fields::Record Record>
Json encode(const Record& record);

template <class Element>
Json encode(const std::vector<Element>& elements) {
  Json array = Json::array();
  for (const auto& element : elements) {
    array.push_back(encode(element));
  }
  return array;
}

template <zor::fields::Record Record>
Json encode(const Record& record) {
  Json object = Json::object();
  std::apply([&](const auto&... field) { ((object[std::string(field.name)] = encode(record.*field.member)), ...); },
             zor::fields::RecordFields<Record>::fields);
  return object;
}

inline void write(JsonWriter& out, std::unsigned_integral auto value) { out.number(value); }

inline void write(JsonWriter& out, std::string_view value) { out.text(value); }

inline void write(JsonWriter& out, std::span<const std::uint8_t> bytes) { out.hex_bytes(bytes); }

inline void write(JsonWriter& out, const std::vector<std::uint8_t>& bytes) { write(out, std::span(bytes)); }

// As encode does, a value outside the enumeration is written as its number.
template <zor::fields::Enumeration Enum>
void write(JsonWriter& out, Enum value) {
  const auto name = zor::fields::enumerator_name(value);
  if (name.empty()) {
    out.number(static_cast<std::underlying_type_t<Enum>>(value));
  } else {
    out.plain_text(name);
  }
}

template <zor::fields::Record Record>
void write(JsonWriter& out, const Record& record);

template <class Element>
void write(JsonWriter& out, const std::vector<Element>& elements) {
  out.begin_array();
  for (const auto& element : elements) {
    write(out, element);
  }
  out.end_array();
}

template <zor::fields::Record Record>
void write(JsonWriter& out, const Record& record) {
  out.begin_object();
  std::apply([&](const auto&... field) { ((out.key(field.name), write(out, record.*field.member)), ...); },
             zor::fields::RecordFields<Record>::fields);
  out.end_object();
}

}  // namespace json_encode_detail

template <class Value>
Json to_json_value(const Value& value) {
  return json_encode_detail::encode(value);
}

// Streams `value` as the JSON text that dump_json(to_json_value(value))
// would be, in pieces, and returns the first failure of the sink. Numbers
// under the keys `is_hex_key` accepts are hex strings instead; with
// `summarise_bytes`, byte fields are their size and hash.
template <class Value>
zor::Result<void> write_json(const Value& value, zor::ByteSink& sink,
                             bool (*is_hex_key)(std::string_view key) = nullptr, bool summarise_bytes = false) {
  JsonWriter out(sink);
  out.hex_numbers_for(is_hex_key);
  out.summarise_bytes(summarise_bytes);
  json_encode_detail::write(out, value);
  return out.finish();
}

// JSON text of a value; text fields that are not valid UTF-8 (which no read
// package holds) have their bad bytes replaced rather than failing.
inline std::string dump_json(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

}  // namespace zor
