#include "core/support/white_space.h"

#include <gtest/gtest.h>

#include <string>

namespace morvi {
namespace {

TEST(WhiteSpace, TrimsUnicodeSpaceAndLineBreaksAtBothEnds) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"  a b \n", "a b"},
      {"\u00A0\u3000\u2028x\u2029\u0085\r\n\t\v\f", "x"},
      {"\u00E9\u00A0", "\u00E9"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {" \xE2\x80 ", "\xE2\x80"},          // a cut character stays
      {"\xA0", "\xA0"},                    // a lone continuation byte is no space
      {" \t\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WhiteSpace::trim(c.text), c.want) << c.text;
}

TEST(WhiteSpace, FindsSpaceInside) {
  EXPECT_TRUE(WhiteSpace::contains("a b"));
  EXPECT_TRUE(WhiteSpace::contains("a\u00A0b"));
  EXPECT_TRUE(WhiteSpace::contains("a\nb"));
  EXPECT_FALSE(WhiteSpace::contains("a\u200Bb\xC2"));
  EXPECT_FALSE(WhiteSpace::contains(""));
}

}  // namespace
}  // namespace morvi
