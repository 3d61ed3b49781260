// The writers' bytes are part of the file format: stored files, peers and the
// check program rely on where every object lies. These digests were taken
// from the writers before they learned to build packages in place; any
// change to the bytes they produce shows here.
#include "checks.hpp"
#include "support/full_application.hpp"
#include "support/large_records.hpp"
#include "support/random_application.hpp"
#include "support/written.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zor {
namespace {

// FNV-1a over the bytes, continuing from `digest`.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t digest = 0xcbf29ce484222325) {
  for (const std::uint8_t byte : bytes) {
    digest = (digest ^ byte) * 0x100000001b3;
  }
  return digest;
}

struct Digest {
  std::size_t size = 0;
  std::uint64_t fnv = 0;
  std::uint32_t segments = 0;
  bool operator==(const Digest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Digest& digest) {
  return out << "{" << digest.size << ", 0x" << std::hex << digest.fnv << std::dec << ", " << digest.segments << "}";
}

template <class Record>
Digest digest_of(const Record& record) {
  const auto bytes = test_support::written(record);
  std::uint32_t segments = 0;
  if (bytes.size() >= 4) {
    segments = std::uint32_t{bytes[0]} + 1;  // fewer than 256 in every case here
  }
  // A sink receives the same bytes.
  test_support::CollectingSink sink;
  EXPECT_TRUE(record.write(sink).has_value());
  EXPECT_EQ(sink.bytes, bytes);
  return Digest{.size = bytes.size(), .fnv = fnv1a(bytes), .segments = segments};
}

struct Case {
  std::string name;
  std::function<Digest()> digest;
  Digest expected;
};

// The random applications of the property tests, all folded into one digest.
Digest random_applications_digest() {
  Digest all{.size = 0, .fnv = 0xcbf29ce484222325, .segments = 0};
  for (std::uint64_t seed = 0; seed < 1000; ++seed) {
    const auto bytes = test_support::written(test_support::random_application(seed));
    all.size += bytes.size();
    all.fnv = fnv1a(bytes, all.fnv);
    all.segments = std::max(all.segments, std::uint32_t{bytes.at(0)} + 1);
  }
  return all;
}

TEST(WrittenBytes, StayAsTheyWere) {
  const std::vector<Case> cases{
      {"check sample", [] { return digest_of(tests::sample()); }, {336, 0xe9ead2e2383f7f49, 1}},
      {"check extended sample", [] { return digest_of(tests::extended_sample()); }, {840, 0xe0c315f75ad07d4e, 1}},
      {"every-field application",
       [] { return digest_of(test_support::full_application()); },
       {1480, 0x12522f2734b38e6a, 1}},
      {"random applications", random_applications_digest, {1661872, 0x48761da79fc885d7, 1}},
      {"multi-segment application",
       [] { return digest_of(test_support::multi_segment_application()); },
       {2380352, 0x184250c509b91c7e, 7}},
      {"every-field profile report",
       [] { return digest_of(test_support::full_profile_report()); },
       {440, 0x8d170beb8356d420, 1}},
      {"multi-segment profile report",
       [] { return digest_of(test_support::multi_segment_profile_report()); },
       {722368, 0x4788ff06059ca57e, 8}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.digest(), test.expected) << test.name;
  }
}

}  // namespace
}  // namespace zor
