// Where a generator of test inputs takes its decisions from: a seeded
// pseudo-random engine for property tests, or the bytes of a fuzzer's input
// for structure-aware fuzzing. The generators draw through Draw and never
// see which source they are driven by.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor::test_support {

class Choices {
 public:
  Choices() = default;
  Choices(const Choices&) = delete;
  Choices& operator=(const Choices&) = delete;
  virtual ~Choices() = default;

  // A number in [low, high]; `low` <= `high`.
  [[nodiscard]] virtual std::uint64_t between(std::uint64_t low, std::uint64_t high) = 0;
  // An order of `count` positions: element i is the position that moves to
  // place i.
  [[nodiscard]] virtual std::vector<std::size_t> permutation(std::size_t count) = 0;
};

// Uniform choices from a 64-bit Mersenne Twister: the same seed gives the
// same choices on every run and machine.
class SeededChoices final : public Choices {
 public:
  explicit SeededChoices(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t between(std::uint64_t low, std::uint64_t high) override {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(engine_);
  }

  std::vector<std::size_t> permutation(std::size_t count) override {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::shuffle(order, engine_);
    return order;
  }

 private:
  std::mt19937_64 engine_;
};

// Choices read from a fuzzer's input, as few bytes per choice as its range
// needs (little-endian, reduced modulo the range); once the input is used
// up, every choice is the lowest value, so every input gives a finite case.
class InputChoices final : public Choices {
 public:
  explicit InputChoices(std::span<const std::uint8_t> input) : input_(input) {}

  std::uint64_t between(std::uint64_t low, std::uint64_t high) override {
    const std::uint64_t range = high - low;
    if (range == 0) {
      return low;
    }
    std::uint64_t value = 0;
    for (std::uint64_t left = range; left != 0 && next_ < input_.size(); left >>= 8U) {
      value = value << 8U | input_[next_++];
    }
    return range == std::numeric_limits<std::uint64_t>::max() ? value : low + value % (range + 1);
  }

  std::vector<std::size_t> permutation(std::size_t count) override {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t place = count; place > 1; --place) {
      std::swap(order[place - 1], order[between(0, place - 1)]);
    }
    return order;
  }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t next_ = 0;
};

// Typed draws over a source of choices.
class Draw {
 public:
  explicit Draw(Choices& choices) : choices_(choices) {}

  template <std::unsigned_integral T>
  T between(T low, T high) {
    return static_cast<T>(choices_.between(low, high));
  }

  bool chance(unsigned percent) { return between(1U, 100U) <= percent; }

  std::size_t count(std::size_t most) { return between<std::size_t>(0, most); }

  // Any value of the type, but 0, 1 and the maximum half of the time.
  template <std::unsigned_integral T>
  T number() {
    constexpr T most = std::numeric_limits<T>::max();
    switch (between(0U, 5U)) {
      case 0:
        return 0;
      case 1:
        return 1;
      case 2:
        return most;
      default:
        return between<T>(0, most);
    }
  }

  template <class Range>
  const auto& pick(const Range& values) {
    return values[between<std::size_t>(0, std::size(values) - 1)];
  }

  // Short texts: empty, accented, CJK, beyond the basic plane, with a tab,
  // a quote and a backslash, or a few letters.
  std::string text() {
    static constexpr std::array<std::string_view, 7> fixed{
        "", "zor", "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80", "tab\there", "quote\"and\\"};
    if (chance(50)) {
      return std::string(pick(fixed));
    }
    std::string letters(count(12), 'a');
    for (auto& letter : letters) {
      letter = static_cast<char>('a' + between(0U, 25U));
    }
    return letters;
  }

  // Up to `most` bytes of any value.
  std::vector<std::uint8_t> bytes(std::size_t most) { return bytes_of_size(count(most)); }

  std::vector<std::uint8_t> bytes_of_size(std::size_t size) {
    std::vector<std::uint8_t> result(size);
    for (auto& byte : result) {
      byte = static_cast<std::uint8_t>(between(0U, 255U));
    }
    return result;
  }

  template <class T>
  void shuffle(std::vector<T>& values) {
    const auto order = choices_.permutation(values.size());
    std::vector<T> shuffled;
    shuffled.reserve(values.size());
    for (const auto position : order) {
      shuffled.push_back(std::move(values[position]));
    }
    values = std::move(shuffled);
  }

 private:
  Choices& choices_;
};

}  // namespace zor::test_support
