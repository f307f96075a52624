#include "connectors/shared/social_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvi {
namespace {

TEST(SocialWordsTest, CutsAtCommasBlanksLineFeedsAndTabsOnly) {
  struct Case {
    std::optional<std::string> text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases{
      {std::nullopt, {}},
      {"", {}},
      {" ,\n\t,", {}},
      {"React, react ,REACT", {"React", "react", "REACT"}},
      {"a\tb\nc,,d", {"a", "b", "c", "d"}},
      {"x\r;y\u00a0z", {"x\r;y\u00a0z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Social::words(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt), c.words);
  }
}

}  // namespace
}  // namespace morvi
