// The one refusal of an input beyond its size limit.
#pragma once

#include <zor/package/error.hpp>
#include <zor/package/files.hpp>

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>

namespace zor {

// The refusal (`error`: InputTooLarge or MessageTooLarge) of an input beyond
// `max_bytes`, with its `size` when it is known: a stream read one byte past
// the limit has none that means anything.
[[nodiscard]] inline std::unexpected<PackageError> larger_than_limit(FileError error, std::optional<std::uint64_t> size,
                                                                     std::uint64_t max_bytes) {
  auto detail = size ? fmt::format("{} bytes, more than the limit of {} bytes", *size, max_bytes)
                     : fmt::format("more than the limit of {} bytes", max_bytes);
  return std::unexpected(PackageError::io(make_error_code(error)).with_detail(std::move(detail)));
}

}  // namespace zor
