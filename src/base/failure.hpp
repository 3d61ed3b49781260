// The ways the library's own code fails: a broken rule of the input, a
// failure the operating system reported, and a failed allocation.
#pragma once

#include <zor/package/error.hpp>

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace zor {

// A broken rule, ready to be returned as any Result.
inline std::unexpected<PackageError> invalid(std::string message) {
  return std::unexpected(PackageError::invalid(std::move(message)));
}

// A broken rule about the element at `location` (a JSON pointer into the
// application), with the offending values in `detail`.
inline std::unexpected<PackageError> invalid_at(std::string message, std::string location, std::string detail) {
  return std::unexpected(
      PackageError::invalid(std::move(message)).at(std::move(location)).with_detail(std::move(detail)));
}

// A failure the operating system reported with `code` (an errno value).
inline std::unexpected<PackageError> os_error(int code) {
  return std::unexpected(PackageError::io(std::error_code(code, std::generic_category())));
}

// A failed allocation outside the message layer, reported as the operating
// system reports one.
inline PackageError out_of_memory() { return PackageError::io(std::make_error_code(std::errc::not_enough_memory)); }

}  // namespace zor
