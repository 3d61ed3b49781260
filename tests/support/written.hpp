// The bytes a package or profile report writes into an empty vector, for
// tests that start from a written file. A failed write fails the test.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/debug_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace zor::test_support {

template <class Record>
std::vector<std::uint8_t> written(const Record& record) {
  std::vector<std::uint8_t> bytes;
  const auto status = record.write(bytes);
  EXPECT_TRUE(status.has_value()) << status.error();
  return bytes;
}

// A sink that keeps every byte it is given, for tests of the sink overloads.
class CollectingSink final : public ByteSink {
 public:
  Result<void> write(std::span<const std::uint8_t> piece) override {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return {};
  }

  std::vector<std::uint8_t> bytes;
};

}  // namespace zor::test_support
