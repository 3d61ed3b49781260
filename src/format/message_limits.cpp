/*
 * Checks model lengths against what the message layer can store. SizeCheck runs each check through
 * keep_first, which keeps only the earliest failure, and result(), called on an rvalue, hands that
 * failure back.
 */
#include "format/message_limits.hpp"

#include <fmt/format.h>

namespace zor {

Result<void> check_text_size(std::size_t bytes) {
  // The NUL terminator takes one more element, so 2^29 - 2 bytes passes and 2^29 - 1 bytes fails.
  if (bytes >= MAX_LIST_ELEMENTS) {
    return std::unexpected(PackageError::invalid(fmt::format("text of {} bytes is too large to store", bytes)));
  }
  return {};
}

Result<void> check_data_size(std::size_t bytes) {
  if (bytes > MAX_LIST_ELEMENTS) {
    return std::unexpected(PackageError::invalid(fmt::format("data of {} bytes is too large to store", bytes)));
  }
  return {};
}

Result<void> check_list_size(std::size_t elements, std::size_t bytes_per_element) {
  // With at most 2^29 elements the product cannot overflow.
  constexpr std::uint64_t max_bytes = (MAX_SEGMENT_WORDS - 1) * FRAMING_WORD_BYTES;
  // One segment word is held back for the tag word, and the count is compared before the product
  // is formed.
  if (elements > MAX_LIST_ELEMENTS || std::uint64_t{elements} * bytes_per_element > max_bytes) {
    return std::unexpected(
        PackageError::invalid(fmt::format("list of {} elements is too large to store", elements)));
  }
  return {};
}

void SizeCheck::text(std::string_view text) { keep_first(check_text_size(text.size())); }

void SizeCheck::data(std::span<const std::uint8_t> data) { keep_first(check_data_size(data.size())); }

void SizeCheck::numbers(std::span<const std::uint32_t> numbers) {
  keep_first(check_list_size(numbers.size(), sizeof(std::uint32_t)));
}

Result<void> SizeCheck::result() && {
  if (first_failure_) {
    return std::unexpected(std::move(*first_failure_));
  }
  return {};
}

void SizeCheck::keep_first(Result<void> checked) {
  // Once one failure is kept, later ones are dropped.
  if (!checked && !first_failure_) {
    first_failure_.emplace(std::move(checked.error()));
  }
}

}  // namespace zor
