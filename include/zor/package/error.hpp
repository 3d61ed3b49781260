// The one error type of every fallible operation of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

// format.h, not core.h: the formatter below calls the string formatter,
// whose definition lives there.
#include <fmt/format.h>

namespace zor {

// What kind of failure the message layer reported.
enum class CapnpErrorType : std::uint8_t { Failed, Overloaded, Disconnected, Unimplemented };

// A failure of the message layer (malformed or truncated input, a limit
// exceeded, a pointer that cannot be followed, a failing byte sink), captured
// as a plain value where the library caught it: its type and its description.
struct CapnpError {
  // What kind of failure it was.
  CapnpErrorType type = CapnpErrorType::Failed;
  // The message layer's own text about it.
  std::string description;

  bool operator==(const CapnpError&) const = default;
};

// A text that is not valid UTF-8: how many bytes were valid before the fault,
// and how long the invalid sequence is (absent when the text ends inside a
// sequence that could still have been completed).
struct Utf8Error {
  // Bytes of the text that were valid before the fault.
  std::size_t valid_up_to = 0;
  // Length in bytes of the invalid sequence; absent when the text ends inside
  // one.
  std::optional<std::size_t> error_len{};

  bool operator==(const Utf8Error&) const = default;
};

// An enumeration field holds a value that its schema does not define.
struct SchemaEnumError {
  // The value found.
  std::uint16_t value = 0;

  bool operator==(const SchemaEnumError&) const = default;
};

// One failure: its kind and payload, and beside them where in the
// application it was found and what exactly was wrong. The description
// (description()) is fixed per failure and is what callers compare; the
// location, the detail and the file help a person find and fix the fault. A
// plain value: copyable, comparable (payload, location, detail and file), no
// default.
class PackageError {
 public:
  // The variants, in the order of the payload alternatives.
  enum class Kind : std::uint8_t { Capnp, Io, Utf8, SchemaEnum, Invalid };

  // Errors of the layers below convert implicitly and keep their payload:
  // a message-layer failure becomes Capnp,
  PackageError(CapnpError error) : payload_(std::move(error)) {}      // NOLINT(google-explicit-constructor)
  // a text that is not UTF-8 becomes Utf8,
  PackageError(Utf8Error error) : payload_(error) {}                 // NOLINT(google-explicit-constructor)
  // an undefined enumerator becomes SchemaEnum.
  PackageError(SchemaEnumError error) : payload_(error) {}           // NOLINT(google-explicit-constructor)

  // A broken package or profile rule, described by `message`.
  [[nodiscard]] static PackageError invalid(std::string message) {
    return PackageError(InvalidTag{}, std::move(message));
  }
  // An operating-system I/O failure reported directly.
  [[nodiscard]] static PackageError io(std::error_code error) { return PackageError(error); }

  // The same error found at `location`, a JSON pointer into the application
  // in the field names of its JSON form, for example "/tiles/3/segments/0".
  [[nodiscard]] PackageError at(std::string location) && {
    location_ = std::move(location);
    return std::move(*this);
  }
  // The same error with its location put below `parent` ("/tiles/3" before
  // "/segments/0"); used as an error travels out of nested elements.
  [[nodiscard]] PackageError within(std::string_view parent) && {
    location_.insert(0, parent);
    return std::move(*this);
  }
  // The same error with `detail`: the offending values and the allowed range
  // or the conflicting element, in one line.
  [[nodiscard]] PackageError with_detail(std::string detail) && {
    detail_ = std::move(detail);
    return std::move(*this);
  }
  // The same error about the file `name` (as a person would name it: a
  // path, or "<stdin>"), replacing any file it named before.
  [[nodiscard]] PackageError in_file(std::string name) && {
    file_ = std::move(name);
    return std::move(*this);
  }

  // Which of the variants the error is.
  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }

  // Each accessor returns the payload when the error is of that variant,
  // and nullptr otherwise. The pointer lives as long as the error.
  // The message layer's failure, for Capnp;
  [[nodiscard]] const CapnpError* capnp() const noexcept { return std::get_if<CapnpError>(&payload_); }
  // the operating system's (or FileError's) code, for Io;
  [[nodiscard]] const std::error_code* io_error() const noexcept { return std::get_if<std::error_code>(&payload_); }
  // where the text went wrong, for Utf8;
  [[nodiscard]] const Utf8Error* utf8() const noexcept { return std::get_if<Utf8Error>(&payload_); }
  // the undefined value, for SchemaEnum;
  [[nodiscard]] const SchemaEnumError* schema_enum() const noexcept {
    return std::get_if<SchemaEnumError>(&payload_);
  }
  // the message, for Invalid.
  [[nodiscard]] const std::string* invalid_message() const noexcept {
    const auto* invalid = std::get_if<InvalidMessage>(&payload_);
    return invalid == nullptr ? nullptr : &invalid->text;
  }

  // Where the fault lies, as a JSON pointer into the application (or the
  // profile report); empty when the error concerns the input as a whole.
  [[nodiscard]] const std::string& location() const noexcept { return location_; }
  // The offending values and what was allowed; empty when the description
  // says everything.
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }
  // The file the error concerns; empty when it concerns none, or the
  // operation did not know the file's name.
  [[nodiscard]] const std::string& file() const noexcept { return file_; }

  // One line for people: the message itself for Invalid, otherwise a
  // lower-case prefix naming the kind followed by the detail of the layer
  // below. File, location and detail are not part of it.
  [[nodiscard]] std::string description() const;

  // The description after "FILE: " when the error names a file, otherwise
  // the description alone: what operator<< and the fmt formatter write.
  [[nodiscard]] std::string message() const;

  // Diagnostic form of the payload: the variant name and the payload in
  // parentheses, for example Invalid("application has no tiles").
  [[nodiscard]] std::string debug_text() const;

  bool operator==(const PackageError&) const = default;

 private:
  struct InvalidTag {};
  struct InvalidMessage {
    std::string text;

    bool operator==(const InvalidMessage&) const = default;
  };
  using Payload = std::variant<CapnpError, std::error_code, Utf8Error, SchemaEnumError, InvalidMessage>;

  template <Kind kind, class Alternative>
  static constexpr bool is_alternative =
      std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(kind), Payload>, Alternative>;
  static_assert(is_alternative<Kind::Capnp, CapnpError> && is_alternative<Kind::Io, std::error_code> &&
                    is_alternative<Kind::Utf8, Utf8Error> && is_alternative<Kind::SchemaEnum, SchemaEnumError> &&
                    is_alternative<Kind::Invalid, InvalidMessage> &&
                    std::variant_size_v<Payload> == static_cast<std::size_t>(Kind::Invalid) + 1,
                "Kind names the payload alternatives in their order");

  PackageError(InvalidTag, std::string message) : payload_(InvalidMessage{std::move(message)}) {}
  explicit PackageError(std::error_code error) : payload_(error) {}

  Payload payload_;
  std::string location_;
  std::string detail_;
  std::string file_;
};

// Writes message().
std::ostream& operator<<(std::ostream& out, const PackageError& error);
// Writes the variant name, for example "Invalid".
std::ostream& operator<<(std::ostream& out, PackageError::Kind kind);
// Writes the debug form, for example "Utf8Error { valid_up_to: 3, error_len: 1 }".
std::ostream& operator<<(std::ostream& out, const Utf8Error& error);

// The result of every fallible operation: the value, or the one error that
// stopped the operation.
template <class T>
using Result = std::expected<T, PackageError>;

// The error of a failed `result`, to return as the error of the calling
// function, whatever value type that function's result has:
//   if (!read) { return forward_error(std::move(read)); }
// Requires !result.has_value(). Moves the error out of an rvalue and copies
// it from an lvalue. Works for any std::expected, not only Result.
template <class T, class E>
[[nodiscard]] std::unexpected<E> forward_error(std::expected<T, E>&& result) {
  return std::unexpected<E>(std::move(result).error());
}
// The same for an lvalue: the error is copied.
template <class T, class E>
[[nodiscard]] std::unexpected<E> forward_error(const std::expected<T, E>& result) {
  return std::unexpected<E>(result.error());
}

}  // namespace zor

// Formats message(), like operator<<.
template <>
struct fmt::formatter<zor::PackageError> : fmt::formatter<std::string_view> {
  auto format(const zor::PackageError& error, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(error.message(), context);
  }
};
