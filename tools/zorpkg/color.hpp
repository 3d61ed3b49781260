// Colour on the terminal, as --color chooses: always, never, or (auto, the
// default) when the stream is a terminal and NO_COLOR is unset or empty.
// Only what helps the eye is coloured: "error:", "warning:" and "note:" labels, and
// what diff finds removed (red) and added (green).
#pragma once

#include <zor/package/enum_names.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace zorpkg {

enum class ColorChoice : unsigned char { Auto, Always, Never };
inline constexpr auto COLOR_CHOICE_NAMES = zor::name_table<ColorChoice>({
    {ColorChoice::Auto, "auto"},
    {ColorChoice::Always, "always"},
    {ColorChoice::Never, "never"},
});

// Set once from the command line before a command runs.
void set_color_choice(ColorChoice choice) noexcept;

// Whether what goes to `stream` is coloured.
[[nodiscard]] bool use_color(std::FILE* stream);

enum class Color : unsigned char { Red, Green, BoldRed, BoldMagenta, BoldCyan };

// `text` between the escape sequences of `color` when `on`, else unchanged.
[[nodiscard]] std::string paint(std::string_view text, Color color, bool on);

// "error:", "warning:" and "note:", coloured when `stream` (standard error
// unless said otherwise) is.
[[nodiscard]] std::string error_label(std::FILE* stream = stderr);
[[nodiscard]] std::string warning_label(std::FILE* stream = stderr);
[[nodiscard]] std::string note_label(std::FILE* stream = stderr);

}  // namespace zorpkg
