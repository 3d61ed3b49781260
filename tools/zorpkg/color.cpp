/*
 * Decides whether output to a stream is coloured, and wraps text in terminal escape sequences. The
 * choice is one process-wide atomic that set_color_choice writes. In Auto, use_color checks
 * NO_COLOR, TERM and whether the stream is a terminal on every call. The label helpers pass that
 * answer straight to paint.
 */
#include "color.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace zorpkg {
namespace {

// Atomic, so any thread reads a whole value; it holds Auto until it is set.
std::atomic<ColorChoice> chosen{ColorChoice::Auto};

std::string_view sequence(Color color) {
  switch (color) {
    case Color::Red:
      return "\x1b[31m";
    case Color::Green:
      return "\x1b[32m";
    case Color::BoldRed:
      return "\x1b[1;31m";
    case Color::BoldMagenta:
      return "\x1b[1;35m";
    case Color::BoldCyan:
      return "\x1b[1;36m";
  }
  // Reached only for a value outside the enumerators; paint then adds nothing before the text,
  // only the reset after it.
  return "";
}

}  // namespace

void set_color_choice(ColorChoice choice) noexcept { chosen = choice; }

bool use_color(std::FILE* stream) {
  switch (chosen.load()) {
    case ColorChoice::Always:
      return true;
    case ColorChoice::Never:
      return false;
    case ColorChoice::Auto:
      break;
  }
  // NO_COLOR counts when it is set to anything but the empty text; a dumb
  // terminal shows escape sequences as they are.
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // Colour in Auto mode needs all three: NO_COLOR unset or empty, TERM not "dumb", and the
  // stream's descriptor a terminal.
  return (no_color == nullptr || *no_color == '\0') && (term == nullptr || std::string_view(term) != "dumb") &&
         ::isatty(::fileno(stream)) == 1;
}

std::string paint(std::string_view text, Color color, bool on) {
  if (!on) {
    return std::string(text);
  }
  return std::string(sequence(color)) + std::string(text) + "\x1b[0m";
}

std::string error_label(std::FILE* stream) { return paint("error:", Color::BoldRed, use_color(stream)); }

std::string warning_label(std::FILE* stream) { return paint("warning:", Color::BoldMagenta, use_color(stream)); }

std::string note_label(std::FILE* stream) { return paint("note:", Color::BoldCyan, use_color(stream)); }

}  // namespace zorpkg
