#include "base/abbreviated.hpp"

#include <zor/package/suggest.hpp>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zor {
namespace {

constexpr std::array<std::string_view, 4> KNOWN{"segments", "address", "memory_size", "entry_point"};

TEST(Suggest, NamesTheNearestKnownNameOfComparableLength) {
  struct Case {
    std::string typed;
    std::optional<std::string_view> expected;
  };
  const std::array<Case, 7> cases{{
      {"segmentz", "segments"},
      {"adress", "address"},
      {"entry_piont", "entry_point"},  // a swap of neighbours is one edit
      {"x", std::nullopt},
      {"segments_of_the_tile", std::nullopt},  // too much longer to be meant
      {std::string(2'000'000, 's'), std::nullopt},
      {std::string(2'000'000, 's') + "egments", std::nullopt},
  }};
  for (const auto& [typed, expected] : cases) {
    EXPECT_EQ(nearest_name(typed, KNOWN), expected) << typed.substr(0, 32);
  }
}

TEST(Suggest, LongNamesAreComparedOnlyUpToACap) {
  // Two names of a few hundred characters that differ in one are still near;
  // beyond the cap a suggestion is not worth its table.
  const std::string known_short(300, 'k');
  const std::array<std::string_view, 1> short_names{known_short};
  EXPECT_EQ(nearest_name(known_short + "x", short_names), std::string_view(known_short));

  const std::string known_long(5'000, 'k');
  const std::array<std::string_view, 1> long_names{known_long};
  EXPECT_EQ(nearest_name(known_long + "x", long_names), std::nullopt);
}

TEST(Abbreviated, KeepsShortTextsAndCutsLongOnesAtASequenceBoundary) {
  EXPECT_EQ(abbreviated("short"), "short");
  EXPECT_EQ(abbreviated(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(abbreviated(std::string(65, 'a')), std::string(64, 'a') + "\u2026 (65 bytes)");
  // "é" is two bytes: one that would straddle the cut is left out whole.
  EXPECT_EQ(abbreviated("abcé", 4), "abc\u2026 (5 bytes)");
  EXPECT_EQ(abbreviated("abcé", 5), "abcé");
}

}  // namespace
}  // namespace zor
