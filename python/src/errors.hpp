// Library errors as the Python exception zor_package.PackageError.
#pragma once

#include "native.hpp"

#include <zor/package/error.hpp>

#include <filesystem>
#include <string_view>
#include <utility>

namespace zor_python {

// Loads the exception classes from the package's Python side; called once
// when the module is imported.
void load_error_class();

// Raises PackageError for `error`: its description as the message, with its
// kind, location, detail, (for an operating-system error) errno and (when
// the error names one) the file as filename. An error the operating system
// reported is raised as the subclass that is also the matching OSError.
[[noreturn]] void raise_error(const zor::PackageError& error);

// Raises PackageError for `error` as above, naming the file `filename` (a
// str) as the caller gave it: for a name that no path can hold, which the
// library's error cannot carry.
[[noreturn]] void raise_error(const zor::PackageError& error, py::handle filename);

// The PackageError (or subclass) that raise_error raises for `error`, as a
// value, for operations that return failures rather than raise them.
[[nodiscard]] py::object error_object(const zor::PackageError& error);

// A message for people as a str. Messages quote what they were given, which
// may be bytes that are not UTF-8 (JSON text, a binding's name); those show
// as \xNN escapes, as Python's "backslashreplace" writes them.
[[nodiscard]] py::str message_text(std::string_view text);

// `result`, its error naming the file at `path`: for the operations that
// read or write a file of the caller's.
template <class T>
zor::Result<T> in_file(zor::Result<T>&& result, const std::filesystem::path& path) {
  if (!result) {
    return std::unexpected(std::move(result.error()).in_file(path.string()));
  }
  return std::move(result);
}

// The value of `result`, or PackageError for its error.
template <class T>
T unwrap(zor::Result<T>&& result) {
  if (!result) {
    raise_error(result.error());
  }
  return std::move(*result);
}

inline void unwrap(zor::Result<void>&& result) {
  if (!result) {
    raise_error(result.error());
  }
}

}  // namespace zor_python
