#include "base/abbreviated.hpp"

#include <fmt/format.h>

namespace zor {

std::string abbreviated(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) {
    return std::string(text);
  }
  std::size_t end = max_bytes;
  // Back up over continuation bytes to the start of the sequence they belong
  // to, so that no sequence is cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0U) == 0x80U) {
    --end;
  }
  return fmt::format("{}\u2026 ({} bytes)", text.substr(0, end), text.size());
}

}  // namespace zor
