/*
 * Checks how a Query becomes a key, a day count and JSON. Most queries come from one helper that
 * varies just the dimension, so a failure points at that field. Key, equality and hash are
 * compared side by side because they treat an empty dimension differently.
 */
#include "core/model/query.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace morvi {
namespace {

Query visitors(std::optional<std::string> dimension = std::nullopt) {
  return Query{"abc", "visitors", QueryKind::series, "7d", std::move(dimension)};
}

TEST(Query, KeyJoinsTheFiveFieldsUnescaped) {
  EXPECT_EQ(visitors().key(), "abc|visitors|series|7d|");
  EXPECT_EQ((Query{"abc", "visitors", QueryKind::list, "28d", "pages"}).key(), "abc|visitors|list|28d|pages");
  // Separators inside a field are kept, so a key cannot be split back into its fields.
  EXPECT_EQ((Query{"a|b", "m|n", QueryKind::total, "today", std::nullopt}).key(), "a|b|m|n|total|today|");
  // An empty dimension shares the key of no dimension, yet the queries differ.
  EXPECT_EQ(visitors("").key(), visitors().key());
  EXPECT_NE(visitors(""), visitors());
  EXPECT_NE(QueryHash{}(visitors("")), QueryHash{}(visitors()));
  // The repeated plain query is dropped, while the one with an empty dimension stays.
  std::unordered_set<Query, QueryHash> set{visitors(), visitors(), visitors("")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Query, DaysOfEachRange) {
  // Unknown ranges fall back to 7 days: "14d" gives 7, not 14.
  for (const auto& [range, days] : std::initializer_list<std::pair<const char*, int>>{
           {"today", 1}, {"yesterday", 1}, {"7d", 7}, {"28d", 28}, {"30d", 30}, {"90d", 90},
           {"14d", 7}, {"", 7}, {"7D", 7}}) {
    EXPECT_EQ(Query::daysOf(range), days) << range;
  }
  EXPECT_TRUE(Query::isKnownRange("90d"));
  EXPECT_FALSE(Query::isKnownRange("14d"));
}

TEST(Query, JsonForm) {
  EXPECT_EQ(visitors().toJson().dump(), R"({"projectId":"abc","metric":"visitors","kind":"series","range":"7d"})");
  EXPECT_EQ(visitors("pages").toJson().size(), 5u);

  // A null dimension reads as none, and unknown keys are ignored.
  const auto decoded = Query::fromJson(Json::parse(
      R"({"projectId":"abc","metric":"visitors","kind":"series","range":"7d","dimension":null,"extra":1})"));
  EXPECT_EQ(decoded, visitors());

  for (const char* bad : {R"({"projectId":"abc","metric":"visitors","kind":"weekly","range":"7d"})",
                          R"({"projectId":"abc","metric":"visitors","kind":"series"})",
                          R"({"projectId":1,"metric":"visitors","kind":"series","range":"7d"})",
                          R"({"projectId":"abc","metric":"visitors","kind":"series","range":"7d","dimension":3})",
                          R"([1])"}) {
    EXPECT_THROW(Query::fromJson(Json::parse(bad)), DecodeError) << bad;
  }
}

}  // namespace
}  // namespace morvi
