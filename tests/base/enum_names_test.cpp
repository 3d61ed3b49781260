/*
 * Checks that each name table maps every enumerator to exactly one name and back, and rejects near
 * misses such as a trailing space or a case change. It also checks that each table lists its names
 * in table order. expect_complete walks a table's entries by numeric value, so it relies on each
 * enumeration running densely from 0.
 */
#include <zor/package/enum_names.hpp>
#include <zor/package/log.hpp>
#include <zor/package/memory_map.hpp>
#include <zor/package/profile_compare.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>
#include <zor/package/warnings.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace zor {
namespace {

// Every table of names: each enumerator of a dense enumeration (0 up to
// the last one) is named once, each name is distinct and parses back to its
// value, and a value beyond the enumeration has no name.
template <class Table>
void expect_complete(const Table& table, const char* what) {
  SCOPED_TRACE(what);
  std::set<std::string> seen;
  for (std::size_t value = 0; value < table.entries.size(); ++value) {
    using Enum = typename decltype(table.entries)::value_type::first_type;
    const auto enumerator = static_cast<Enum>(value);
    const auto name = table.name(enumerator);
    ASSERT_FALSE(name.empty()) << "enumerator " << value << " has no name";
    EXPECT_TRUE(seen.emplace(name).second) << name << " names two values";
    EXPECT_EQ(table.from_name(name), enumerator) << name;
    EXPECT_FALSE(table.from_name(std::string(name) + " ").has_value());
    // XOR with 0x20 flips the case of an ASCII letter, so "shared" is tried as "Shared" and "WARN"
    // as "wARN". A match would mean from_name ignores case.
    const auto upper = static_cast<char>(name.front() ^ 0x20);
    EXPECT_FALSE(table.from_name(std::string(1, upper) + std::string(name.substr(1))).has_value()) << name;
  }
  using Enum = typename decltype(table.entries)::value_type::first_type;
  // The value one past the last entry must have an empty name.
  EXPECT_TRUE(table.name(static_cast<Enum>(table.entries.size())).empty());
  EXPECT_EQ(table.names().size(), table.entries.size());
  EXPECT_FALSE(table.from_name("").has_value());
}

TEST(EnumNames, EveryTableNamesEachValueOnceBothWays) {
  expect_complete(log::LEVEL_NAMES, "log levels");
  expect_complete(WARNING_NAMES, "warnings");
  expect_complete(PROFILE_WARNING_NAMES, "profile warnings");
  expect_complete(TIME_ORIGIN_NAMES, "time origins");
  expect_complete(SUMMARY_ORDER_NAMES, "summary orders");
  expect_complete(COMPARE_ORDER_NAMES, "compare orders");
  expect_complete(COMPARE_GROUP_NAMES, "compare groups");
  expect_complete(MEMORY_KIND_NAMES, "memory kinds");
}

TEST(EnumNames, ListsNamesInTableOrder) {
  EXPECT_EQ(SUMMARY_ORDER_NAMES.listed(), "cycles, steps, mean, max, name");
  EXPECT_EQ(TIME_ORIGIN_NAMES.names(), (std::vector<std::string>{"shared", "per-tile"}));
  EXPECT_EQ(log::level_name(log::Level::Warn), "WARN");
  EXPECT_EQ(warning_name(WarningKind::UnknownDtype), "unknown-dtype");
}

}  // namespace
}  // namespace zor
