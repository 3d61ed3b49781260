// Uses the library the way an outside program would: writes a package
// through a sink of its own, reads it back and compares, and inspects a
// package that breaks a rule.
#include <zor/package/package.hpp>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include <fmt/core.h>

namespace {

class CountingSink final : public zor::ByteSink {
 public:
  zor::Result<void> write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

int fail(const std::string& what) {
  std::printf("consumer: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  zor::Application application;
  application.tiles.push_back(zor::TileImage{
      .physical_tile = 0,
      .segments = {zor::Segment{.address = zor::TILE_MEMORY_BASE, .memory_size = 4, .data = {1, 2}}},
  });
  CountingSink sink;
  if (const auto written = application.write(sink); !written) {
    return fail(fmt::format("write failed: {}", written.error()));
  }
  const auto read = zor::Application::read(sink.bytes());
  if (!read) {
    return fail(fmt::format("read failed: {}", read.error()));
  }
  if (*read != application) {
    return fail("the package read back differs");
  }

  // A package written before a rule was broken decodes, and validation says
  // where the fault is.
  std::vector<std::uint8_t> package = sink.bytes();
  auto broken = zor::Application::decode(package);
  if (!broken) {
    return fail(fmt::format("decode failed: {}", broken.error()));
  }
  broken->tiles.push_back(broken->tiles.front());
  const auto invalid = broken->validate();
  if (invalid || invalid.error().location() != "/tiles/1/physical_tile") {
    return fail("validation did not locate the repeated tile");
  }
  std::puts("consumer: ok");
  return 0;
}
