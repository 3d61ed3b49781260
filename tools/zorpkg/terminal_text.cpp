#include "terminal_text.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <iterator>

namespace zorpkg {
namespace {

// One character of a text: its length in bytes and its code point, or, for
// a byte that does not start a valid UTF-8 sequence, that byte alone.
struct Character {
  std::size_t length;
  char32_t code_point;
  bool valid;
};

// The character at the start of `text`, which is not empty. Overlong forms,
// surrogates and code points above U+10FFFF are not valid.
Character next_character(std::string_view text) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned lead = byte(0);
  const Character invalid{.length = 1, .code_point = lead, .valid = false};
  if (lead < 0x80U) {
    return Character{.length = 1, .code_point = lead, .valid = true};
  }
  std::size_t length = 0;
  char32_t code_point = 0;
  // The range of the second byte, narrower than 0x80..0xbf after the leads
  // that could start an overlong form, a surrogate or a value past U+10FFFF.
  unsigned low = 0x80U;
  unsigned high = 0xbfU;
  if (lead >= 0xc2U && lead <= 0xdfU) {
    length = 2;
    code_point = lead & 0x1fU;
  } else if (lead >= 0xe0U && lead <= 0xefU) {
    length = 3;
    code_point = lead & 0x0fU;
    low = lead == 0xe0U ? 0xa0U : low;
    high = lead == 0xedU ? 0x9fU : high;
  } else if (lead >= 0xf0U && lead <= 0xf4U) {
    length = 4;
    code_point = lead & 0x07U;
    low = lead == 0xf0U ? 0x90U : low;
    high = lead == 0xf4U ? 0x8fU : high;
  } else {
    return invalid;
  }
  if (text.size() < length) {
    return invalid;
  }
  for (std::size_t index = 1; index < length; ++index) {
    const unsigned next = byte(index);
    if (next < (index == 1 ? low : 0x80U) || next > (index == 1 ? high : 0xbfU)) {
      return invalid;
    }
    code_point = (code_point << 6U) | (next & 0x3fU);
  }
  return Character{.length = length, .code_point = code_point, .valid = true};
}

bool is_control(const Character& character) {
  const char32_t code_point = character.code_point;
  return !character.valid || code_point < 0x20U || (code_point >= 0x7fU && code_point <= 0x9fU) ||
         code_point == 0x2028U || code_point == 0x2029U;
}

void append_escape(std::string& out, const Character& character) {
  switch (character.valid ? character.code_point : 0U) {
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (!character.valid || character.code_point < 0x80U) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned>(character.code_point));
  } else {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(character.code_point));
  }
}

// Appends `text` to `out` with its controls escaped and, when `quoting`,
// its quotes and backslashes too.
void append_shown(std::string& out, std::string_view text, bool quoting) {
  for (std::size_t position = 0; position < text.size();) {
    const auto character = next_character(text.substr(position));
    const char first = text[position];
    if (is_control(character)) {
      append_escape(out, character);
    } else if (quoting && (first == '"' || first == '\\')) {
      out += '\\';
      out += first;
    } else {
      out.append(text, position, character.length);
    }
    position += character.length;
  }
}

}  // namespace

bool needs_escape(std::string_view text) {
  for (std::size_t position = 0; position < text.size();) {
    const auto character = next_character(text.substr(position));
    if (is_control(character)) {
      return true;
    }
    position += character.length;
  }
  return false;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_shown(out, text, false);
  return out;
}

std::string quoted_printable(std::string_view text) {
  std::string out = "\"";
  append_shown(out, text, true);
  out += '"';
  return out;
}

std::string printable(std::string_view text) { return needs_escape(text) ? quoted_printable(text) : std::string(text); }

}  // namespace zorpkg
