/*
 * Checks find_utf8_error and decode_utf8 against tables of byte strings, each paired with its
 * expected first fault or with none. A fault is given as the number of valid bytes before it, plus
 * one of two things. When no later bytes can repair the input, it carries the length of the broken
 * sequence's maximal valid prefix. When the input ends inside a sequence that could still be
 * completed, it carries no length. One test slides sequences through runs of ASCII at every word
 * alignment, and another checks that decode_utf8 keeps valid bytes and wraps a fault in a
 * PackageError of kind Utf8.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <span>
#include <optional>
#include <vector>

namespace zor {
namespace {

// One labelled input; expected is empty when every byte of the input is well formed.
struct Utf8Case {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::optional<Utf8Error> expected;
};

// A fault that no later bytes can repair; error_len counts the bytes of the broken sequence's
// maximal valid prefix, from 1 to 3 in these tables.
Utf8Error invalid(std::size_t valid_up_to, std::size_t error_len) {
  return Utf8Error{.valid_up_to = valid_up_to, .error_len = error_len};
}

// Input that stops inside a sequence which more bytes could still complete, so no error length is
// given.
Utf8Error incomplete(std::size_t valid_up_to) {
  return Utf8Error{.valid_up_to = valid_up_to, .error_len = std::nullopt};
}

TEST(Utf8, FindsTheFirstFaultWithTheLengthOfItsMaximalValidPrefix) {
  // For {0xe2, 0x82, 'A'} the lead and one allowed continuation make a two-byte prefix, hence
  // invalid(0, 2). For {0xe0, 0x80} the second byte is already outside what 0xe0 allows, so the
  // result is invalid(0, 1) even though the input ends there.
  const std::vector<Utf8Case> cases{
      {"empty", {}, std::nullopt},
      {"ascii and nul", {'a', 0x00, 'z'}, std::nullopt},
      {"every width at its bounds",
       {0x7f, 0xc2, 0x80, 0xdf, 0xbf, 0xe0, 0xa0, 0x80, 0xed, 0x9f, 0xbf, 0xee, 0x80, 0x80, 0xf0, 0x90, 0x80, 0x80,
        0xf4, 0x8f, 0xbf, 0xbf},
       std::nullopt},
      {"lone continuation after text", {'a', 0x80}, invalid(1, 1)},
      {"overlong two-byte lead", {0xc0, 0x80}, invalid(0, 1)},
      {"overlong three-byte form", {0xe0, 0x9f, 0xbf}, invalid(0, 1)},
      {"overlong four-byte form", {0xf0, 0x8f, 0xbf, 0xbf}, invalid(0, 1)},
      {"surrogate", {0xed, 0xa0, 0x80}, invalid(0, 1)},
      {"above U+10FFFF", {0xf4, 0x90, 0x80, 0x80}, invalid(0, 1)},
      {"lead byte that starts nothing", {0xf5, 0x80, 0x80, 0x80}, invalid(0, 1)},
      {"byte 0xff", {'x', 'y', 0xff}, invalid(2, 1)},
      {"two-byte sequence broken at the second byte", {0xc3, 'A'}, invalid(0, 1)},
      {"three-byte sequence broken at the third byte", {0xe2, 0x82, 'A'}, invalid(0, 2)},
      {"four-byte sequence broken at the fourth byte", {'x', 0xf0, 0x9d, 0x84, 'A'}, invalid(1, 3)},
      {"ends inside a two-byte sequence", {0xc3, 0xa9, 0xc3}, incomplete(2)},
      {"ends inside a three-byte sequence", {'a', 'b', 0xe2, 0x82}, incomplete(2)},
      {"ends inside a four-byte sequence", {0xf0, 0x9d, 0x84}, incomplete(0)},
      {"ends after a second byte no sequence allows", {0xe0, 0x80}, invalid(0, 1)},
      {"ends after a surrogate's second byte", {0xed, 0xa0}, invalid(0, 1)},
      {"fault after valid multi-byte text", {'x', 0xf0, 0x9d, 0x84, 0x9e, 'y', 0xc3, 0x28}, invalid(6, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_utf8_error(c.bytes), c.expected) << c.what;
  }
}

// ASCII is skipped a word at a time: a sequence at every position of texts
// up to three words long, and at every offset of the text from a word
// boundary, is found as it is at the start of a text, shifted by the ASCII
// before it.
TEST(Utf8, FindsSequencesAtEveryPositionAroundTheWordsOfAsciiSkipped) {
  constexpr std::size_t word = 8;
  const std::vector<Utf8Case> sequences{
      {"valid two-byte", {0xc3, 0xa9}, std::nullopt},
      {"valid four-byte", {0xf0, 0x9d, 0x84, 0x9e}, std::nullopt},
      {"lone continuation", {0x80}, invalid(0, 1)},
      {"broken three-byte", {0xe2, 0x82, 'A'}, invalid(0, 2)},
      {"nul", {0x00}, std::nullopt},
  };
  // 40 bytes: the largest offset, 7, plus the longest text, 25, stays inside the buffer.
  std::vector<std::uint8_t> buffer(4 * word + 8);
  for (std::size_t offset = 0; offset < word; ++offset) {
    for (std::size_t length = 0; length <= 3 * word + 1; ++length) {
      // Each text starts offset bytes into the buffer, so its alignment to an 8-byte word changes
      // with offset.
      const std::span<std::uint8_t> text(buffer.data() + offset, length);
      std::fill(text.begin(), text.end(), 'a');
      EXPECT_EQ(find_utf8_error(text), std::nullopt) << "ascii, length " << length << ", offset " << offset;
      for (const auto& sequence : sequences) {
        // Positions run only while the whole sequence fits, so here the end of the text never cuts
        // a sequence.
        for (std::size_t position = 0; position + sequence.bytes.size() <= length; ++position) {
          std::fill(text.begin(), text.end(), 'a');
          std::ranges::copy(sequence.bytes, text.subspan(position).begin());
          // A fault's valid_up_to grows by the number of 'a' bytes before the sequence; error_len
          // stays as it is.
          auto expected = sequence.expected;
          if (expected) {
            expected->valid_up_to += position;
          }
          EXPECT_EQ(find_utf8_error(text), expected)
              << sequence.what << " at " << position << ", length " << length << ", offset " << offset;
        }
        // Cut off by the end of the text, it may still be completed.
        if (sequence.bytes.size() > 1 && !sequence.expected && length > 0) {
          std::fill(text.begin(), text.end(), 'a');
          // Only the lead byte is written, in the last slot. For length 5 the text is "aaaa" then
          // 0xc3, and the expected result is incomplete(4).
          text.back() = sequence.bytes.front();
          EXPECT_EQ(find_utf8_error(text), incomplete(length - 1))
              << sequence.what << " cut off, length " << length << ", offset " << offset;
        }
      }
    }
  }
}

TEST(Utf8, DecodesWellFormedBytesAndReportsFaultsAsUtf8Errors) {
  const std::vector<std::uint8_t> text{'z', 0x00, 0xc3, 0xb8};
  const auto decoded = decode_utf8(text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // The NUL byte is valid and kept; the expected string is built with an explicit length of 4 so
  // that it is not cut at 0x00.
  EXPECT_EQ(*decoded, std::string("z\0\xc3\xb8", 4));

  const std::vector<std::uint8_t> broken{'o', 'k', 0xe2, 0x82};
  const auto failed = decode_utf8(broken);
  ASSERT_FALSE(failed.has_value());
  ASSERT_EQ(failed.error().kind(), PackageError::Kind::Utf8);
  // "ok" is valid and the text stops inside a three-byte sequence, so the wrapped error is
  // incomplete(2).
  EXPECT_EQ(*failed.error().utf8(), incomplete(2));
}

}  // namespace
}  // namespace zor
