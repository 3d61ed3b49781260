// The library's wire reader held to the message layer's: one input read
// through every path of the library that decodes it and through the
// reference (reference_decode.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zor::wire_agreement {

// Nothing when Application::decode, PackageView::open (and the application
// it materialises) and the reference all accept `file` as the same
// application, or all refuse it with a fault of the same kind; otherwise
// what differs.
[[nodiscard]] std::optional<std::string> package_disagreement(std::span<const std::uint8_t> file);

// The same for ProfileReport::read.
[[nodiscard]] std::optional<std::string> report_disagreement(std::span<const std::uint8_t> file);

}  // namespace zor::wire_agreement
