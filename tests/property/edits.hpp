// Changes made in the message of a written package, field by field, so that
// a package can break any rule or hold any bytes: the writer refuses to
// write what breaks a rule. Used for the packages of one broken rule, of one
// changed field, and of texts that are not UTF-8.
#pragma once

#include <zor/package/model.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zor::property {

// A list emptied.
struct EmptyList {};

// The field (or list element) at `path`, a JSON pointer in the model's field
// names such as "/tiles/1/segments/0/address", takes `value`: a number
// (also for an enumeration, its raw value), the bytes of a text or of a
// byte field (any bytes), or an empty list.
struct Edit {
  std::string path;
  std::variant<std::uint64_t, std::string, EmptyList> value;
};

// The package `package` (a message the library wrote) with `edits` made,
// framed as the writer frames it. Nothing is checked: the result may break
// any rule.
[[nodiscard]] std::vector<std::uint8_t> edited(std::span<const std::uint8_t> package, const std::vector<Edit>& edits);

// One broken rule: the edits that break it and what reading the package
// must then say.
struct Mutation {
  std::string name;  // the rule, for reports
  std::vector<Edit> edits;
  PackageError::Kind kind = PackageError::Kind::Invalid;
  std::string description;  // Invalid: the rule's message; empty for Utf8
  std::string location;
  std::optional<Utf8Error> utf8;  // Utf8: where the text stops being UTF-8
};

// The names of every mutation the table holds, in rule order.
[[nodiscard]] std::vector<std::string> mutation_names();

// One mutation of `application` (valid), chosen by `pick` among those its
// records allow. Every application allows one (its tiles can go).
[[nodiscard]] Mutation mutation(const Application& application, std::uint64_t pick);

// One changed field for diff: a number, a text or one byte of a byte field
// at the path, chosen by `pick` among the fields `application` has.
struct FieldChange {
  Edit edit;
  bool bytes = false;  // a byte of a byte field
  std::uint64_t byte_offset = 0;
};
[[nodiscard]] FieldChange field_change(const Application& application, std::uint64_t pick);

}  // namespace zor::property
