// Long texts shortened for error lines: a key or value of megabytes read
// from a file is shown by its start, so that a message stays one line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zor {

// The longest text a message shows whole, in bytes.
inline constexpr std::size_t MAX_SHOWN_BYTES = 64;

// `text` when it holds at most `max_bytes` bytes; otherwise its first bytes,
// cut before a UTF-8 sequence that would not fit, followed by "…" and the
// whole length: "aaaa… (2000000 bytes)".
[[nodiscard]] std::string abbreviated(std::string_view text, std::size_t max_bytes = MAX_SHOWN_BYTES);

}  // namespace zor
