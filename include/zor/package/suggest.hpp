// Suggestions for a mistyped name: the nearest of the names that are known.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace zor {

// The number of single-character insertions, deletions, substitutions and
// swaps of neighbouring characters that turn `from` into `to`.
[[nodiscard]] std::size_t edit_distance(std::string_view from, std::string_view to);

// The name in `known` nearest to `typed`, when it is near enough to be what
// was meant (at most a third of the longer name's characters differ, and at
// least one or two may); the first of equally near names. The view points
// into `known`. Names whose lengths differ by more than that, and pairs of
// names of over about a thousand characters each, are passed over, so that
// the work stays small whatever was typed.
[[nodiscard]] std::optional<std::string_view> nearest_name(std::string_view typed,
                                                           std::span<const std::string_view> known);

}  // namespace zor
