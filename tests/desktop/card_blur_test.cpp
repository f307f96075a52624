#include "desktop/card_blur.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvi {
namespace {

using platform::CardRect;

TEST(CardBlurTest, ConvertsTheCardsThePageReports) {
  const struct {
    const char* name;
    Json rects;
    std::vector<CardRect> expected;
  } cases[] = {
      {"one rounded card",
       Json::parse(R"([{"x": 10, "y": 20, "w": 300, "h": 200, "r": 16}])"),
       {{{10, 20, 300, 200}, 16}}},
      {"corner cut to half the shorter side",
       Json::parse(R"([{"x": 0, "y": 0, "w": 300, "h": 200, "r": 500}])"),
       {{{0, 0, 300, 200}, 100}}},
      {"no corner radius", Json::parse(R"([{"x": 1.5, "y": 2.5, "w": 3, "h": 4}])"), {{{1.5, 2.5, 3, 4}, 0}}},
      {"a corner radius that is text or negative",
       Json::parse(R"([{"x": 0, "y": 0, "w": 10, "h": 10, "r": "4"},
                                                                   {"x": 0, "y": 0, "w": 10, "h": 10, "r": -4}])"),
       {{{0, 0, 10, 10}, 0}, {{0, 0, 10, 10}, 0}}},
      {"bad cards left out one by one",
       Json::parse(R"([
          {"x": 0, "y": 0, "w": 20000, "h": 10},
          {"x": 0, "y": 0, "w": 10, "h": 0},
          {"x": 0, "y": 0, "w": -5, "h": 10},
          {"x": "1", "y": 0, "w": 10, "h": 10},
          {"y": 0, "w": 10, "h": 10},
          [1, 2, 3, 4],
          "card",
          {"x": 5, "y": 6, "w": 19999.5, "h": 7}
        ])"),
       {{{5, 6, 19999.5, 7}, 0}}},
      {"not a list", Json::parse(R"({"x": 0, "y": 0, "w": 10, "h": 10})"), {}},
      {"empty list", Json::array(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CardBlur::cards(c.rects), c.expected);
  }
}

}  // namespace
}  // namespace morvi
