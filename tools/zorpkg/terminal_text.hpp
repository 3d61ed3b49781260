// Texts from files (names in a package, messages that hold them, file
// names) as they can go onto a terminal: every character that would move
// the cursor, start an escape sequence or break a line is shown as an
// escape instead, so that one line stays one line and every other byte is
// seen.
#pragma once

#include <string>
#include <string_view>

namespace zorpkg {

// Whether `text` holds a character that a terminal would not show as it
// is: a C0 control or DEL, a C1 control (U+0080..U+009F), the line and
// paragraph separators U+2028 and U+2029, or a byte that is not part of
// valid UTF-8 (a terminal in an 8-bit mode takes 0x80..0x9f for C1). The
// one test of every text zorpkg prints.
[[nodiscard]] bool needs_escape(std::string_view text);

// `text` with each character that needs_escape finds escaped where it
// stands: \n, \r and \t; \xNN for the other C0 controls, DEL and bytes that
// are not UTF-8; \uNNNN for C1 controls, U+2028 and U+2029. Everything else,
// backslashes and quotes included, is kept, so a line made of parts (an
// error message holding a name) keeps its wording.
[[nodiscard]] std::string escape_controls(std::string_view text);

// `text` in double quotes, with \" and \\ and the escapes of
// escape_controls: a value whose every byte can be read back.
[[nodiscard]] std::string quoted_printable(std::string_view text);

// `text` unchanged, unless needs_escape finds something in it: then as
// quoted_printable writes it. For a name standing alone, such as a table
// cell.
[[nodiscard]] std::string printable(std::string_view text);

}  // namespace zorpkg
