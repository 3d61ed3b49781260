// Packages and profile reports decoded through the message layer's own
// reader and its generated accessors, field by field in the order the
// library reads them, with the same limits: the answer the library's wire
// reader is held to.
#pragma once

#include <zor/package/error.hpp>
#include <zor/package/model.hpp>

#include <cstdint>
#include <expected>
#include <span>

namespace zor::wire_agreement {

// What reading gives: the record, or the kind of the first fault.
template <class Record>
using Decoded = std::expected<Record, PackageError::Kind>;

[[nodiscard]] Decoded<Application> reference_application(std::span<const std::uint8_t> file);
[[nodiscard]] Decoded<ProfileReport> reference_report(std::span<const std::uint8_t> file);

}  // namespace zor::wire_agreement
