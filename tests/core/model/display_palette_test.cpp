#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <set>

#include "core/model/display.h"
#include "core/model/palette.h"

namespace morvi {
namespace {

DisplayInfo laptop() {
  return DisplayInfo{"display-1", "Built-in Retina Display", 1512, 982, 38, 0, 0, 0, true, true};
}

TEST(Palette, TwelveDistinctColoursInOrder) {
  ASSERT_EQ(Palette::projects.size(), 12u);
  EXPECT_EQ(Palette::projects.front(), "#FF7A45");
  EXPECT_EQ(Palette::projects.back(), "#F43F5E");
  std::set<std::string_view> distinct(Palette::projects.begin(), Palette::projects.end());
  EXPECT_EQ(distinct.size(), 12u);
  for (const auto colour : Palette::projects) {
    ASSERT_EQ(colour.size(), 7u);
    EXPECT_EQ(colour[0], '#');
    for (const char c : colour.substr(1)) EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << colour;
  }
}

TEST(Palette, ColourOfAnyIndexCyclesThroughTheList) {
  struct Case {
    int64_t index;
    const char* colour;
  };
  for (const auto& c : {Case{0, "#FF7A45"}, Case{12, "#FF7A45"}, Case{13, "#3FB6FF"}, Case{11, "#F43F5E"},
                        Case{-1, "#F43F5E"}, Case{-12, "#FF7A45"}, Case{-13, "#F43F5E"},
                        Case{std::numeric_limits<int64_t>::min(), "#F5B83D"},
                        Case{std::numeric_limits<int64_t>::max(), "#A3E635"}}) {
    EXPECT_EQ(Palette::color(c.index), c.colour) << c.index;
  }
}

TEST(DisplayInfo, JsonHasAllTenKeysAndRoundTrips) {
  EXPECT_EQ(
      laptop().toJson().dump(),
      R"({"key":"display-1","name":"Built-in Retina Display","width":1512.0,"height":982.0,"safeTop":38.0,)"
      R"("safeBottom":0.0,"safeLeft":0.0,"safeRight":0.0,"isMain":true,"builtin":true})");
  EXPECT_EQ(DisplayInfo::fromJson(Json::parse(laptop().toJson().dump())), laptop());

  auto broken = laptop();
  broken.width = std::numeric_limits<double>::quiet_NaN();
  broken.safeTop = -std::numeric_limits<double>::infinity();
  const auto json = broken.toJson();
  EXPECT_FALSE(JsonCodec::containsNonFinite(json));
  EXPECT_EQ(json["width"], 0.0);
  EXPECT_EQ(json["safeTop"], 0.0);
}

TEST(DisplayInfo, ReadsStrictlyAcceptingWholeSizes) {
  auto json = Json::parse(laptop().toJson().dump());
  json["width"] = 1920;
  json["unknown"] = "ignored";
  const auto read = DisplayInfo::fromJson(json);
  EXPECT_EQ(read.width, 1920.0);
  EXPECT_EQ(read.height, 982.0);

  for (const char* key : {"key", "name", "width", "height", "safeTop", "safeBottom", "safeLeft", "safeRight",
                          "isMain", "builtin"}) {
    auto missing = json;
    missing.erase(key);
    EXPECT_THROW(DisplayInfo::fromJson(missing), DecodeError) << key;
    auto null = json;
    null[key] = nullptr;
    EXPECT_THROW(DisplayInfo::fromJson(null), DecodeError) << key;
  }
  for (const auto& [key, value] :
       {std::pair<const char*, Json>{"isMain", 1}, {"width", "1920"}, {"key", 1}}) {
    auto wrong = json;
    wrong[key] = value;
    EXPECT_THROW(DisplayInfo::fromJson(wrong), DecodeError) << key;
  }
}

TEST(DisplayInfo, EqualityComparesAllTenFields) {
  auto other = laptop();
  other.isMain = false;
  EXPECT_NE(other, laptop());
  other = laptop();
  other.safeRight = 0.5;
  EXPECT_NE(other, laptop());
  EXPECT_EQ(laptop(), laptop());
}

}  // namespace
}  // namespace morvi
