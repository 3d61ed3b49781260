/*
 * Formats a PackageError for people and for debugging. description() gives one line per kind, and
 * message() adds the file name in front when it is known. debug_text() gives a structured form in
 * which the texts are quoted. Values missing from a name table are shown by their number.
 */
#include <zor/package/error.hpp>

#include <zor/package/enum_names.hpp>
#include <zor/package/quoted.hpp>

#include <ostream>

#include <fmt/format.h>

namespace zor {
namespace {

constexpr auto CAPNP_TYPE_NAMES = name_table<CapnpErrorType>({
    {CapnpErrorType::Failed, "failed"},
    {CapnpErrorType::Overloaded, "overloaded"},
    {CapnpErrorType::Disconnected, "disconnected"},
    {CapnpErrorType::Unimplemented, "unimplemented"},
});

constexpr auto KIND_NAMES = name_table<PackageError::Kind>({
    {PackageError::Kind::Capnp, "Capnp"},
    {PackageError::Kind::Io, "Io"},
    {PackageError::Kind::Utf8, "Utf8"},
    {PackageError::Kind::SchemaEnum, "SchemaEnum"},
    {PackageError::Kind::Invalid, "Invalid"},
});

// A type missing from the table is shown by its number, for example "type 7".
std::string capnp_type_name(CapnpErrorType type) {
  const auto name = CAPNP_TYPE_NAMES.name(type);
  return name.empty() ? fmt::format("type {}", static_cast<int>(type)) : std::string(name);
}

// An error_len means a bad sequence inside the text, and its absence means the input ended partway
// through a sequence. For example, valid_up_to 5 and error_len 2 give "invalid sequence of 2 bytes
// after 5 valid bytes".
std::string utf8_detail(const Utf8Error& error) {
  if (error.error_len) {
    return fmt::format("invalid sequence of {} bytes after {} valid bytes", *error.error_len, error.valid_up_to);
  }
  return fmt::format("incomplete sequence at the end after {} valid bytes", error.valid_up_to);
}

std::string utf8_debug(const Utf8Error& error) {
  if (error.error_len) {
    return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: {} }}", error.valid_up_to, *error.error_len);
  }
  return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: none }}", error.valid_up_to);
}

}  // namespace

std::string PackageError::description() const {
  switch (kind()) {
    case Kind::Capnp:
      return fmt::format("capnp: {}", capnp()->description);
    case Kind::Io:
      return fmt::format("i/o: {}", io_error()->message());
    case Kind::Utf8:
      return fmt::format("utf-8: {}", utf8_detail(*utf8()));
    case Kind::SchemaEnum:
      return fmt::format("schema enum: value {} is not in the schema", schema_enum()->value);
    case Kind::Invalid:
      return *invalid_message();
  }
  // Reached only for a kind value that is none of the enumerators.
  return {};
}

std::string PackageError::message() const {
  // An empty file_ means no file is known, so only the description is given; otherwise the result
  // is "file: description".
  return file_.empty() ? description() : file_ + ": " + description();
}

std::string PackageError::debug_text() const {
  switch (kind()) {
    case Kind::Capnp:
      // Texts go through quoted, so quotes and newlines are escaped and the debug form stays on
      // one line.
      return fmt::format("Capnp(Exception {{ type: {}, description: {} }})", capnp_type_name(capnp()->type),
                         zor::quoted(capnp()->description));
    case Kind::Io: {
      const auto& error = *io_error();
      return fmt::format("Io({}:{} \"{}\")", error.category().name(), error.value(), error.message());
    }
    case Kind::Utf8:
      return fmt::format("Utf8({})", utf8_debug(*utf8()));
    case Kind::SchemaEnum:
      return fmt::format("SchemaEnum({})", schema_enum()->value);
    case Kind::Invalid:
      return fmt::format("Invalid({})", zor::quoted(*invalid_message()));
  }
  return {};
}

std::ostream& operator<<(std::ostream& out, const PackageError& error) { return out << error.message(); }

std::ostream& operator<<(std::ostream& out, PackageError::Kind kind) {
  const auto name = KIND_NAMES.name(kind);
  // A kind that is not in the table is printed as "Kind(n)".
  return name.empty() ? out << "Kind(" << static_cast<int>(kind) << ")" : out << name;
}

std::ostream& operator<<(std::ostream& out, const Utf8Error& error) { return out << utf8_debug(error); }

}  // namespace zor
