// Damaged files: every truncation and single-bit flips of a package and of
// a profile report file, each using every field (the reader tests cut
// report files short). Whatever the damage, reading returns a value or an
// error, and a value it returns writes and reads back equal. A truncated
// file is always an error of the message layer, since its segment table
// promises bytes that are no longer there.
//
// Flipping every bit of a package takes long, so a run flips one bit of
// every byte, which one drawn afresh each run: every byte is damaged in
// every run, and every bit over runs. The seed is printed and named in
// each failure.
//   ZOR_MUTATION_SEED=S   flips the bits of the run that printed S
//   ZOR_MUTATION_BITS=all flips every bit (the test mutation.every_bit)
#include "support/full_application.hpp"
#include "support/written.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/package_view.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <numeric>
#include <random>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor {
namespace {

using test_support::written;

bool every_bit() {
  const char* bits = std::getenv("ZOR_MUTATION_BITS");
  return bits != nullptr && std::string_view(bits) == "all";
}

std::uint64_t mutation_seed() {
  static const std::uint64_t seed = []() -> std::uint64_t {
    if (const char* chosen = std::getenv("ZOR_MUTATION_SEED")) {
      return std::stoull(chosen, nullptr, 0);
    }
    std::random_device device;
    const auto chosen = std::uint64_t{device()} << 32U | device();
    std::cout << "flipping one bit of each byte: ZOR_MUTATION_SEED=0x" << std::hex << chosen << std::dec
              << " flips the same ones\n";
    return chosen;
  }();
  return seed;
}

// What a failure names to replay its run.
std::string replay() {
  if (every_bit()) {
    return "every bit flipped";
  }
  std::ostringstream text;
  text << "ZOR_MUTATION_SEED=0x" << std::hex << mutation_seed();
  return text.str();
}

// The bits of a file of `size` bytes that a run flips, in order.
std::vector<std::size_t> bits_to_flip(std::size_t size) {
  std::vector<std::size_t> bits;
  if (every_bit()) {
    bits.resize(size * 8);
    std::iota(bits.begin(), bits.end(), std::size_t{0});
    return bits;
  }
  std::mt19937_64 random(mutation_seed());
  for (std::size_t byte = 0; byte < size; ++byte) {
    bits.push_back(byte * 8 + static_cast<std::size_t>(random() % 8));
  }
  return bits;
}

template <class Record>
void expect_bit_flips_read_soundly(std::vector<std::uint8_t> file) {
  SCOPED_TRACE(replay());
  for (const std::size_t bit : bits_to_flip(file.size())) {
    auto& byte = file[bit / 8];
    const auto mask = static_cast<std::uint8_t>(1U << (bit % 8));
    byte ^= mask;
    if (const auto read = Record::read(file)) {
      std::vector<std::uint8_t> again;
      const auto status = read->write(again);
      ASSERT_TRUE(status) << "bit " << bit << " flipped: " << status.error();
      const auto back = Record::read(again);
      ASSERT_TRUE(back) << "bit " << bit << " flipped: " << back.error();
      ASSERT_EQ(*back, *read) << "bit " << bit << " flipped";
    }
    byte ^= mask;
  }
}

TEST(Mutation, EveryTruncatedPackageFails) {
  const auto file = written(test_support::full_application());
  for (std::size_t length = 0; length < file.size(); ++length) {
    const auto read = Application::read(std::span(file).first(length));
    ASSERT_FALSE(read) << "the first " << length << " bytes read as " << *read;
    EXPECT_EQ(read.error().kind(), PackageError::Kind::Capnp) << "the first " << length << " bytes: " << read.error();
  }
}

TEST(Mutation, PackagesWithAFlippedBitReadSoundly) {
  expect_bit_flips_read_soundly<Application>(written(test_support::full_application()));
}

// A view of a damaged package opens exactly when decoding succeeds, holds
// what decoding gives, and validates and rebuilds every tile image as the
// decoded application does, whatever rule the damage broke.
void expect_view_agrees_with_decoding(std::span<const std::uint8_t> file, std::size_t bit) {
  const auto view = PackageView::open(file);
  const auto decoded = Application::decode(file);
  ASSERT_EQ(view.has_value(), decoded.has_value()) << "bit " << bit << " flipped";
  if (view) {
    ASSERT_EQ(view->materialise().value(), *decoded) << "bit " << bit << " flipped";
    ASSERT_EQ(view->validate(), decoded->validate()) << "bit " << bit << " flipped";
    for (const auto& tile : decoded->tiles) {
      ASSERT_EQ(view->tile_image(tile.physical_tile), decoded->tile_image(tile.physical_tile))
          << "bit " << bit << " flipped, tile " << tile.physical_tile;
    }
  } else {
    ASSERT_EQ(view.error(), decoded.error()) << "bit " << bit << " flipped";
  }
}

TEST(Mutation, ViewsOfPackagesWithAFlippedBitAgreeWithTheDecodedApplication) {
  auto file = written(test_support::full_application());
  SCOPED_TRACE(replay());
  for (const std::size_t bit : bits_to_flip(file.size())) {
    auto& byte = file[bit / 8];
    const auto mask = static_cast<std::uint8_t>(1U << (bit % 8));
    byte ^= mask;
    expect_view_agrees_with_decoding(file, bit);
    byte ^= mask;
  }
}

// A package whose tile data fills later segments, so that records are
// reached through far pointers: every bit of every far pointer flipped
// reads as an error or as a package that reads back as it writes, and the
// view agrees with decoding. A flipped double-far bit turns a far pointer
// into a double-far one.
TEST(Mutation, FarPointersWithAFlippedBitReadSoundly) {
  Application application;
  // Each larger than all before it, so that each fills a segment of its own.
  constexpr std::uint32_t data_sizes[] = {9'000, 20'000, 45'000, 100};
  for (std::uint32_t tile = 0; tile < std::size(data_sizes); ++tile) {
    application.tiles.push_back(TileImage{
        .physical_tile = tile,
        .segments = {Segment{.address = TILE_MEMORY_BASE,
                             .memory_size = 45'000,
                             .data = std::vector<std::uint8_t>(data_sizes[tile], 0x5a)},
                     Segment{.address = TILE_MEMORY_BASE + 45'000, .memory_size = 8, .data = {1, 2, 3}}}});
  }
  for (std::uint32_t index = 0; index < 60; ++index) {
    application.inputs.push_back(Binding{.name = "input." + std::to_string(index),
                                         .dtype = "u8",
                                         .shape = {4},
                                         .slices = {RegionSlice{.tile = index % 4,
                                                                .tile_address = TILE_MEMORY_BASE + 16 * index,
                                                                .file_offset = 0,
                                                                .size = 4}}});
  }
  auto file = written(application);
  // The segment table, then the segments' words: a far pointer names a
  // segment of the message and a landing pad inside it.
  std::uint32_t segments = 0;
  std::memcpy(&segments, file.data(), 4);
  ++segments;
  std::vector<std::uint32_t> sizes(segments);
  std::memcpy(sizes.data(), file.data() + 4, 4 * std::size_t{segments});
  const std::size_t first_word = (std::size_t{segments} + 2) / 2 * 8;
  std::vector<std::size_t> far_pointers;
  for (std::size_t at = first_word; at + 8 <= file.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, file.data() + at, 8);
    const auto segment = static_cast<std::uint32_t>(word >> 32);
    if ((word & 3U) == 2U && segment < segments && (static_cast<std::uint32_t>(word) >> 3) < sizes[segment]) {
      far_pointers.push_back(at);
    }
  }
  ASSERT_GT(segments, 2U);
  ASSERT_GE(far_pointers.size(), 3U);
  for (const std::size_t at : far_pointers) {
    for (std::size_t bit = at * 8; bit < at * 8 + 64; ++bit) {
      auto& byte = file[bit / 8];
      const auto mask = static_cast<std::uint8_t>(1U << (bit % 8));
      byte ^= mask;
      if (const auto read = Application::read(file)) {
        const auto back = Application::read(written(*read));
        ASSERT_TRUE(back) << "bit " << bit << " flipped: " << back.error();
        ASSERT_EQ(*back, *read) << "bit " << bit << " flipped";
      }
      expect_view_agrees_with_decoding(file, bit);
      byte ^= mask;
    }
  }
}

TEST(Mutation, ProfileReportsWithAFlippedBitReadSoundly) {
  expect_bit_flips_read_soundly<ProfileReport>(written(test_support::full_profile_report()));
}

}  // namespace
}  // namespace zor
