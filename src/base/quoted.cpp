/*
 * Wraps text in double quotes for messages. Quotes, backslashes and \n, \r and \t are escaped by
 * name, and other control bytes and DEL become \xNN. Bytes from 0x80 up pass through unchanged, so
 * UTF-8 text survives.
 */
#include <zor/package/quoted.hpp>

#include <array>
#include <cstdio>

namespace zor {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          std::array<char, 8> escaped{};
          std::snprintf(escaped.data(), escaped.size(), "\\x%02x", static_cast<unsigned>(byte));
          out += escaped.data();
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace zor
