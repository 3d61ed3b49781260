// Model records as JSON text through a TextOutput, walking the shared field
// tables: objects in field order, numbers as integers, texts as strings,
// enumerators by name, byte vectors as lower-case hex.
#pragma once

#include <zor/package/fields.hpp>

#include "base/text_output.hpp"

#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace zor::json_fields {

inline void write(TextOutput& out, std::unsigned_integral auto value) { out.format("{}", value); }

inline void write(TextOutput& out, std::string_view value) { out.json_string(value); }

inline void write(TextOutput& out, std::span<const std::uint8_t> bytes) {
  out.text("\"");
  for (const auto byte : bytes) {
    out.format("{:02x}", byte);
  }
  out.text("\"");
}

// A value outside the enumeration is written as its number.
template <fields::Enumeration Enum>
void write(TextOutput& out, Enum value) {
  const auto name = fields::enumerator_name(value);
  if (name.empty()) {
    out.format("{}", static_cast<std::underlying_type_t<Enum>>(value));
  } else {
    out.json_string(name);
  }
}

template <fields::Record Record>
void write(TextOutput& out, const Record& record);

inline void write(TextOutput& out, const std::vector<std::uint8_t>& bytes) { write(out, std::span(bytes)); }

template <class Element>
void write(TextOutput& out, const std::vector<Element>& elements) {
  out.text("[");
  for (std::size_t index = 0; index < elements.size(); ++index) {
    out.text(index == 0 ? "" : ",");
    write(out, elements[index]);
  }
  out.text("]");
}

// The record's fields as `"name":value` pairs separated by commas, without
// braces, so callers can add members of their own.
template <fields::Record Record>
void write_members(TextOutput& out, const Record& record) {
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        ((out.text(first ? "" : ","), first = false, out.json_string(field.name), out.text(":"),
          write(out, record.*field.member)),
         ...);
      },
      fields::RecordFields<Record>::fields);
}

template <fields::Record Record>
void write(TextOutput& out, const Record& record) {
  out.text("{");
  write_members(out, record);
  out.text("}");
}

}  // namespace zor::json_fields
