// The wire reader reads what the message layer reads: mutated packages and
// reports, spread over small segments so that far and double-far pointers
// are damaged too, read the same (the same record, or a fault of the same
// kind) through the library and through the message layer's own reader.
//   ZOR_WIRE_AGREEMENT_CASES=N   cases per seed (default below; few under memcheck)
#include "wire_agreement/agreement.hpp"
#include "wire_agreement/mutated_messages.hpp"

#include "support/full_application.hpp"
#include "support/written.hpp"

#include "application.capnp.h"
#include "profile.capnp.h"

#include <capnp/schema.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace zor::wire_agreement {
namespace {

using test_support::written;

std::uint64_t cases_per_seed() {
  if (const char* cases = std::getenv("ZOR_WIRE_AGREEMENT_CASES")) {
    return std::stoull(cases);
  }
  return 1000;
}

struct Seed {
  std::string name;
  std::vector<std::uint8_t> file;
  std::function<std::optional<std::string>(std::span<const std::uint8_t>)> disagreement;
};

std::vector<Seed> seeds() {
  const auto package = written(test_support::full_application());
  const auto report = written(test_support::full_profile_report());
  return {
      {"package", package, package_disagreement},
      {"package in small segments", spread_package(package, 16), package_disagreement},
      {"report", report, report_disagreement},
      {"report in small segments", spread_report(report, 8), report_disagreement},
  };
}

TEST(WireAgreement, SpreadSeedsReadAsWritten) {
  const auto package = spread_package(written(test_support::full_application()), 16);
  std::uint32_t last_segment = 0;
  std::memcpy(&last_segment, package.data(), 4);
  EXPECT_GT(last_segment, 8U);
  const auto decoded = Application::decode(package);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, test_support::full_application());
  const auto report = ProfileReport::read(spread_report(written(test_support::full_profile_report()), 8));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, test_support::full_profile_report());
}

TEST(WireAgreement, MutatedMessagesReadAsTheMessageLayerReadsThem) {
  const std::uint64_t cases = cases_per_seed();
  for (const auto& seed : seeds()) {
    ASSERT_EQ(seed.disagreement(seed.file), std::nullopt) << seed.name;
    for (std::uint64_t index = 0; index < cases; ++index) {
      const auto file = mutated(seed.file, index);
      const auto disagreement = seed.disagreement(file);
      ASSERT_EQ(disagreement, std::nullopt) << seed.name << ", case " << index;
    }
  }
}

// The word index of the tag of the list in pointer `field` of the root of
// the single-segment message `file`.
std::size_t root_list_tag(std::span<const std::uint8_t> file, capnp::StructSchema root, const char* field) {
  const auto word = [&](std::size_t index) {
    std::uint64_t value = 0;
    std::memcpy(&value, file.data() + 8 + 8 * index, 8);
    return value;
  };
  const auto target = [&](std::size_t at) {
    return at + 1 + static_cast<std::size_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(word(at))) >> 2);
  };
  const std::size_t start = target(0);
  const auto data_words = static_cast<std::uint16_t>(word(0) >> 32);
  return target(start + data_words + root.getFieldByName(field).getProto().getSlot().getOffset());
}

// A composite list's tag counts elements in 29 bits, as a list pointer
// does: the bit above them is no part of the count.
TEST(WireAgreement, CompositeTagCountsHave29Bits) {
  auto package = written(test_support::full_application());
  ASSERT_EQ(package[0], 0) << "a message of one segment";
  package[8 + 8 * root_list_tag(package, capnp::Schema::from<schema::Application>(), "tiles") + 3] |= 0x80;
  EXPECT_EQ(Application::decode(package), test_support::full_application());
  EXPECT_EQ(package_disagreement(package), std::nullopt);

  auto report = written(test_support::full_profile_report());
  report[8 + 8 * root_list_tag(report, capnp::Schema::from<schema::Profile>(), "tiles") + 3] |= 0x80;
  EXPECT_EQ(ProfileReport::read(report), test_support::full_profile_report());
  EXPECT_EQ(report_disagreement(report), std::nullopt);
}

}  // namespace
}  // namespace zor::wire_agreement
