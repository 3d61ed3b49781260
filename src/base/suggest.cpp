#include <zor/package/suggest.hpp>

#include <algorithm>
#include <vector>

namespace zor {
namespace {

// The most cells of the distance table one comparison may fill: enough for
// any two names of a thousand characters, so that a key of megabytes costs
// nothing to suggest for.
constexpr std::size_t MAX_TABLE_CELLS = std::size_t{1} << 20U;

// How many edits two names of these lengths may differ by and still be near.
std::size_t allowed_edits(std::size_t typed_length, std::size_t known_length) noexcept {
  return std::max<std::size_t>(2, std::max(typed_length, known_length) / 3);
}

}  // namespace

std::size_t edit_distance(std::string_view from, std::string_view to) {
  // Three rows of the table suffice: a swap looks two rows back.
  std::vector<std::size_t> before(to.size() + 1);
  std::vector<std::size_t> previous(to.size() + 1);
  std::vector<std::size_t> current(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j) {
    previous[j] = j;
  }
  for (std::size_t i = 1; i <= from.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[to.size()];
}

std::optional<std::string_view> nearest_name(std::string_view typed, std::span<const std::string_view> known) {
  std::optional<std::string_view> nearest;
  std::size_t nearest_distance = 0;
  for (const auto name : known) {
    const auto allowed = allowed_edits(typed.size(), name.size());
    // Names whose lengths differ by more than the edits allowed are never
    // near (each edit changes the length by one at most), and the table of
    // two very long names is not worth filling for a suggestion.
    const auto length_gap = typed.size() > name.size() ? typed.size() - name.size() : name.size() - typed.size();
    if (length_gap > allowed || (typed.size() + 1) * (name.size() + 1) > MAX_TABLE_CELLS) {
      continue;
    }
    const auto distance = edit_distance(typed, name);
    if (distance <= allowed && (!nearest || distance < nearest_distance)) {
      nearest = name;
      nearest_distance = distance;
    }
  }
  return nearest;
}

}  // namespace zor
