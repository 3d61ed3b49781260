// Texts shown to people inside messages, failure reports and debug text.
#pragma once

#include <string>
#include <string_view>

namespace zor {

// `text` in double quotes, with the escapes a reader of a failure report or
// a log line needs to see every byte: `\"` and `\\`, `\n`, `\r` and `\t`, and
// `\xNN` for the other control bytes and DEL.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace zor
