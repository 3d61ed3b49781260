#include "terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorpkg {
namespace {

struct EscapeCase {
  std::string text;
  std::string escaped;
};

// UTF-8 that a terminal shows stays as it is; a control, or a byte that is
// not part of a valid sequence, is escaped, and decoding goes on at the next
// byte.
TEST(TerminalText, EscapesControlsAndBytesThatAreNotUtf8) {
  const std::vector<EscapeCase> cases{
      {"plain \"name\" \\ 1.25 \xc2\xb5s \xe2\x82\xac \xf0\x9f\x98\x80",
       "plain \"name\" \\ 1.25 \xc2\xb5s \xe2\x82\xac \xf0\x9f\x98\x80"},
      {std::string("\0\t\n\r\x1b\x7f", 6), "\\x00\\t\\n\\r\\x1b\\x7f"},
      {"\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0", "\\u0080\\u0085\\u009f\xc2\xa0"},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c\xe2\x80\xaf", "a\\u2028b\\u2029c\xe2\x80\xaf"},
      // Lone bytes, overlong forms, a surrogate, past U+10FFFF, cut short.
      {"\x9b\xff\xc0\x8a", "\\x9b\\xff\\xc0\\x8a"},
      {"\xe0\x80\xa8\xed\xa0\x80", "\\xe0\\x80\\xa8\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80\xf4\x8f\xbf\xbf", "\\xf4\\x90\\x80\\x80\xf4\x8f\xbf\xbf"},
      {"a\xe2\x80", "a\\xe2\\x80"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(escape_controls(test.text), test.escaped) << test.text;
    EXPECT_EQ(needs_escape(test.text), test.escaped != test.text) << test.text;
  }
}

TEST(TerminalText, QuotesOnlyWhatNeedsEscapes) {
  EXPECT_EQ(printable("say \"hi\""), "say \"hi\"");
  EXPECT_EQ(printable("say \"hi\"\xc2\x85"), "\"say \\\"hi\\\"\\u0085\"");
  EXPECT_EQ(quoted_printable("a\\b"), "\"a\\\\b\"");
  EXPECT_EQ(printable(""), "");
}

}  // namespace
}  // namespace zorpkg
