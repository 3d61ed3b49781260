#include "wire_agreement/mutated_messages.hpp"

#include "application.capnp.h"
#include "profile.capnp.h"

#include <capnp/message.h>
#include <capnp/serialize.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

namespace zor::wire_agreement {
namespace {

// A framed message as its segments' words.
struct Framed {
  std::vector<std::vector<std::uint64_t>> segments;

  // Nothing when the table or the segments do not fit in `file`.
  static std::optional<Framed> parse(std::span<const std::uint8_t> file) {
    if (file.size() < 8) {
      return std::nullopt;
    }
    std::uint32_t last = 0;
    std::memcpy(&last, file.data(), 4);
    const std::uint64_t count = std::uint64_t{last} + 1;
    const std::uint64_t table_bytes = (count / 2 + 1) * 8;
    if (table_bytes > file.size()) {
      return std::nullopt;
    }
    Framed framed;
    std::uint64_t at = table_bytes;
    for (std::uint64_t segment = 0; segment < count; ++segment) {
      std::uint32_t words = 0;
      std::memcpy(&words, file.data() + 4 + 4 * segment, 4);
      if ((file.size() - at) / 8 < words) {
        return std::nullopt;
      }
      auto& copy = framed.segments.emplace_back(words);
      if (words != 0) {  // an empty segment's data() may be null, which memcpy may not take
        std::memcpy(copy.data(), file.data() + at, std::size_t{words} * 8);
      }
      at += std::uint64_t{words} * 8;
    }
    return framed;
  }

  [[nodiscard]] std::vector<std::uint8_t> bytes() const {
    const std::size_t count = segments.size();
    std::vector<std::uint8_t> file((count / 2 + 1) * 8);
    const auto last = static_cast<std::uint32_t>(count - 1);
    std::memcpy(file.data(), &last, 4);
    for (std::size_t segment = 0; segment < count; ++segment) {
      const auto words = static_cast<std::uint32_t>(segments[segment].size());
      std::memcpy(file.data() + 4 + 4 * segment, &words, 4);
      const auto* start = reinterpret_cast<const std::uint8_t*>(segments[segment].data());
      file.insert(file.end(), start, start + std::size_t{words} * 8);
    }
    return file;
  }

  // Turns every other far pointer of the message, which must be
  // well-formed and hold no double-far pointer, into a double-far pointer
  // to a new two-word pad: a far pointer to the object and the pad's word
  // with its offset cleared.
  void make_double_far() {
    std::vector<Place> far_pointers;
    find_far_pointers({0, 0}, far_pointers);
    for (std::size_t index = 0; index < far_pointers.size(); index += 2) {
      const Place far = far_pointers[index];
      std::uint64_t& word = segments[far.segment][far.index];
      const auto landing = static_cast<std::uint32_t>(word >> 32);
      const std::uint64_t pad = static_cast<std::uint32_t>(word) >> 3;
      const std::uint64_t described = segments[landing][pad];
      const std::uint64_t object = target(pad, described);
      segments.push_back({(std::uint64_t{landing} << 32) | (object << 3) | 2U, described & ~std::uint64_t{0xFFFFFFFC}});
      word = (std::uint64_t{segments.size() - 1} << 32) | 6U;
    }
  }

 private:
  struct Place {
    std::size_t segment;
    std::uint64_t index;
  };

  static std::uint64_t target(std::uint64_t at, std::uint64_t pointer) {
    const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(pointer)) >> 2;
    return at + 1 + static_cast<std::uint64_t>(std::int64_t{offset});
  }

  // Every far pointer reachable from the pointer at `place`.
  void find_far_pointers(Place place, std::vector<Place>& found) const {
    std::uint64_t pointer = segments[place.segment][place.index];
    if (pointer == 0) {
      return;
    }
    Place object{place.segment, target(place.index, pointer)};
    if ((pointer & 3U) == 2U) {
      found.push_back(place);
      object.segment = static_cast<std::uint32_t>(pointer >> 32);
      const std::uint64_t pad = static_cast<std::uint32_t>(pointer) >> 3;
      pointer = segments[object.segment][pad];
      object.index = target(pad, pointer);
    }
    const auto upper = static_cast<std::uint32_t>(pointer >> 32);
    const auto visit_pointers = [&](std::uint64_t first, std::uint64_t count) {
      for (std::uint64_t index = 0; index < count; ++index) {
        find_far_pointers({object.segment, first + index}, found);
      }
    };
    if ((pointer & 3U) == 0U) {
      visit_pointers(object.index + (upper & 0xFFFFU), upper >> 16);
    } else if ((upper & 7U) == 6U) {
      visit_pointers(object.index, upper >> 3);
    } else if ((upper & 7U) == 7U) {
      const std::uint64_t tag = segments[object.segment][object.index];
      const std::uint64_t data = (tag >> 32) & 0xFFFFU;
      const std::uint64_t pointers = tag >> 48;
      for (std::uint64_t element = 0; element < (static_cast<std::uint32_t>(tag) >> 2); ++element) {
        visit_pointers(object.index + 1 + element * (data + pointers) + data, pointers);
      }
    }
  }
};

template <class Root>
std::vector<std::uint8_t> spread(std::span<const std::uint8_t> file, std::uint32_t segment_words) {
  std::vector<capnp::word> words(file.size() / sizeof(capnp::word));
  std::memcpy(words.data(), file.data(), words.size() * sizeof(capnp::word));
  capnp::FlatArrayMessageReader reader(kj::arrayPtr(words.data(), words.size()));
  capnp::MallocMessageBuilder builder(segment_words, capnp::AllocationStrategy::FIXED_SIZE);
  builder.setRoot(reader.getRoot<Root>());
  const auto flat = capnp::messageToFlatArray(builder);
  const auto bytes = flat.asBytes();
  auto framed = Framed::parse(std::span(bytes.begin(), bytes.size()));
  framed->make_double_far();
  return framed->bytes();
}

// One random change of a framed message.
class Mutator {
 public:
  Mutator(Framed framed, std::uint64_t seed) : framed_(std::move(framed)), random_(seed) {}

  void change() {
    switch (below(9)) {
      case 0:  // any bit of any word
        word() ^= std::uint64_t{1} << below(64);
        break;
      case 1: {  // an object's offset moved by a few words
        std::uint64_t& pointer = word();
        const auto offset = static_cast<std::uint32_t>(pointer) + (static_cast<std::uint32_t>(small()) << 2);
        pointer = (pointer & ~std::uint64_t{0xFFFFFFFF}) | offset;
        break;
      }
      case 2:  // another kind
        word() ^= 1U + below(3);
        break;
      case 3:  // a structure's sections, or a list's element size and count
        word() += small() << (32 + 16 * below(2));
        break;
      case 4: {  // a list's element size
        std::uint64_t& pointer = word();
        pointer = (pointer & ~(std::uint64_t{7} << 32)) | (below(8) << 32);
        break;
      }
      case 5:  // a far pointer's segment or pad, or its double-far bit
        word() ^= below(2) == 0 ? std::uint64_t{1} << (32 + below(3)) : std::uint64_t{1} << (2 + below(4));
        break;
      case 6:  // the top bits of a composite tag's count
        word() ^= std::uint64_t{1} << (29 + below(3));
        break;
      case 7:  // the segment table: a segment's size
        if (auto& segment = framed_.segments[below(framed_.segments.size())]; below(2) == 0 && !segment.empty()) {
          segment.pop_back();
        } else {
          segment.push_back(random_());
        }
        break;
      default:  // the length
        cut_ = below(framed_.bytes().size() + 1);
        break;
    }
  }

  [[nodiscard]] std::vector<std::uint8_t> bytes() const {
    auto file = framed_.bytes();
    if (cut_) {
      file.resize(std::min<std::size_t>(file.size(), *cut_));
    }
    return file;
  }

 private:
  std::uint64_t below(std::uint64_t bound) { return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_); }
  std::uint64_t small() { return static_cast<std::uint64_t>(std::int64_t(below(9)) - 4); }
  // A word of the message, most often a non-null one; a word of no message
  // when the message has none.
  std::uint64_t& word() {
    std::uint64_t* chosen = &no_word_;
    for (int attempt = 0; attempt < 16 && *chosen == 0; ++attempt) {
      if (auto& segment = framed_.segments[below(framed_.segments.size())]; !segment.empty()) {
        chosen = &segment[below(segment.size())];
      }
    }
    return *chosen;
  }

  Framed framed_;
  std::mt19937_64 random_;
  std::optional<std::size_t> cut_;
  std::uint64_t no_word_ = 0;
};

}  // namespace

std::vector<std::uint8_t> spread_package(std::span<const std::uint8_t> file, std::uint32_t segment_words) {
  return spread<schema::Application>(file, segment_words);
}

std::vector<std::uint8_t> spread_report(std::span<const std::uint8_t> file, std::uint32_t segment_words) {
  return spread<schema::Profile>(file, segment_words);
}

std::vector<std::uint8_t> mutated(std::span<const std::uint8_t> file, std::uint64_t seed) {
  auto framed = Framed::parse(file);
  if (!framed) {
    return {file.begin(), file.end()};
  }
  Mutator mutator(std::move(*framed), seed);
  const auto changes = 1 + seed % 3;
  for (std::uint64_t change = 0; change < changes; ++change) {
    mutator.change();
  }
  return mutator.bytes();
}

}  // namespace zor::wire_agreement
