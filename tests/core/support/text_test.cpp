#include "core/support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace morvi {
namespace {

TEST(Text, CountsUserPerceivedCharacters) {
  struct Case {
    const char* label;
    std::string text;
    size_t count;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii", "Revenue", 7},
      {"cr lf is one cluster", "a\r\nb", 3},
      {"lone cr and lf", "a\n\rb", 4},
      {"precomposed e acute", "caf\xC3\xA9", 4},
      {"e with combining accent", "cafe\xCC\x81", 4},
      {"flag of two regional indicators", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1},
      {"family joined by zero-width joiners",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},
      {"hangul jamo form one syllable", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},
      {"cjk", "\xE6\x97\xA5\xE6\x9C\xAC", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::characterCount(c.text), c.count) << c.label;
}

TEST(Text, IllFormedUtf8CountsWithoutFailing) {
  struct Case {
    const char* label;
    std::string text;
    size_t count;
  };
  const Case cases[] = {
      {"lone continuation byte", "a\x80" "b", 3},
      {"truncated sequence at the end", "ab\xE6\x97", 3},
      {"overlong encoding", "\xC0\xAF", 2},
      {"byte never used in UTF-8", "\xFF", 1},
      {"embedded zero byte", std::string("a\0b", 3), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::characterCount(c.text), c.count) << c.label;
}

TEST(Text, LongTextIsCountedWhole) {
  std::string text;
  for (int i = 0; i < 2001; ++i) text += "\xC3\xA9";
  EXPECT_EQ(Text::characterCount(text), 2001u);
}

TEST(Text, FirstCharactersNeverSplitsACharacter) {
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // one flag, eight bytes
  EXPECT_EQ(Text::firstCharacters("abc", 5), "abc");
  EXPECT_EQ(Text::firstCharacters("abcdef", 3), "abc");
  EXPECT_EQ(Text::firstCharacters("a" + flag + "b", 2), "a" + flag);
  EXPECT_EQ(Text::firstCharacters(flag + flag, 1), flag);
  EXPECT_EQ(Text::firstCharacters("abc", 0), "");
}

TEST(Text, ShortenedKeepsWhatFitsAndMarksACut) {
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  EXPECT_EQ(Text::shortened("abc", 3), "abc");
  EXPECT_EQ(Text::shortened("a" + flag + "b", 3), "a" + flag + "b");
  EXPECT_EQ(Text::shortened("abcd", 3), "ab\u2026");
  EXPECT_EQ(Text::shortened(flag + flag + flag + flag, 3), flag + flag + "\u2026");
  EXPECT_EQ(Text::shortened(std::string(1 << 20, 'c'), 120), std::string(119, 'c') + "\u2026");
}

}  // namespace
}  // namespace morvi
