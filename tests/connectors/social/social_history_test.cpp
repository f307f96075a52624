#include "connectors/social/social_history.h"

#include <gtest/gtest.h>

#include "support/analytics_test_days.h"
#include "support/test_environment.h"

namespace morvi::social_history_test {

using namespace morvi::test;

class SocialHistoryTest : public testing::Test {
 protected:
  FetchContext context(double now = afternoon()) const {
    FetchContext ctx;
    ctx.cache = cache;
    ctx.now = now;
    return ctx;
  }
  static ListingReach whole() { return {.service = "X", .items = "posts"}; }
  static Query query(QueryKind kind, std::string range = "7d", std::string metric = "followers") {
    return {.projectId = "p1", .metric = std::move(metric), .kind = kind, .range = std::move(range)};
  }

  TimeZoneGuard zone{kAnalyticsZone};
  std::shared_ptr<Cache> cache = std::make_shared<Cache>(Cache::inMemory);
  ProjectRecord project{.id = "p1"};
};

TEST(SocialLabelTest, OneLineOfAtMostSeventyCharacters) {
  const std::string seventy(70, 'a');
  struct Case {
    std::optional<std::string> text;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"  one\n\ntwo  ", "one two"},
           {"\n\r\n\n", "fallback"},
           {std::nullopt, "fallback"},
           {"a\u2028b\u0085c\r\nd", "a b c d"},
           {seventy, seventy},
           {seventy + "b", std::string(69, 'a') + "\u2026"},
           {std::string(69, 'a') + "\u00e9\u00e9", std::string(69, 'a') + "\u2026"},
           {std::string(68, 'a') + "\U0001F600\U0001F600\U0001F600",
            std::string(68, 'a') + "\U0001F600\u2026"},
           {"bad \xff byte", "bad \xff byte"},
       }) {
    EXPECT_EQ(Social::label(c.text, "fallback"), c.expected) << c.text.value_or("(none)");
  }
}

TEST(SocialLabelTest, PublicationTimes) {
  EXPECT_EQ(Social::isoDate("2026-05-15T12:00:00Z"), 1778846400);
  EXPECT_EQ(Social::isoDate("2026-05-15T13:00:00.250+01:00"), 1778846400.25);
  EXPECT_EQ(Social::isoDate("2026-05-15T12:00:00+0000"), 1778846400);
  EXPECT_EQ(Social::isoDate("2026-05-15T14:00:00+0200"), 1778846400);
  EXPECT_EQ(Social::isoDate(""), std::nullopt);
  EXPECT_EQ(Social::isoDate("2026-05-15"), std::nullopt);
  EXPECT_EQ(Social::isoDate(std::nullopt), std::nullopt);
}

TEST_F(SocialHistoryTest, AFirstSeriesIsFlatWithTheTrendNote) {
  const QueryResult result = Social::state(query(QueryKind::series), 125, project, context(), std::nullopt);
  ASSERT_EQ(result.series->size(), 7u);
  for (const Point& point : *result.series) EXPECT_EQ(point.v, 125);
  EXPECT_EQ(result.series->front().t, localDay(-6));
  EXPECT_EQ(result.value, 125);
  EXPECT_EQ(result.note, "The trend builds up on this computer, one point a day.");
  EXPECT_EQ(cache->daily("p1", "followers", localKey(0), localKey(0)),
            (std::vector<Cache::DayValue>{{localKey(0), 125}}));
}

TEST_F(SocialHistoryTest, PreviousIsTheLastPointBeforeTheWindow) {
  cache->setDaily("p1", "followers", localKey(-1), 120);
  EXPECT_EQ(Social::state(query(QueryKind::total, "today"), 125, project, context(), "2026-05-15"),
            (QueryResult{.status = "ok",
                         .value = 125,
                         .previous = 120,
                         .unit = MetricUnit::count,
                         .asOf = afternoon(),
                         .dataDate = "2026-05-15"}));
  cache->setDaily("p1", "following", localKey(-3), 7);
  EXPECT_EQ(Social::state(query(QueryKind::total, "today", "following"), 9, project, context(), std::nullopt)
                .previous,
            std::nullopt);
}

TEST_F(SocialHistoryTest, SeriesCarryTheLastKnownValue) {
  cache->setDaily("p1", "followers", localKey(-8), 90);
  cache->setDaily("p1", "followers", localKey(-4), 100);
  cache->setDaily("p1", "followers", localKey(-1), 110);
  const QueryResult result = Social::state(query(QueryKind::series), 115, project, context(), std::nullopt);
  std::vector<double> values;
  for (const Point& point : *result.series) values.push_back(point.v);
  EXPECT_EQ(values, (std::vector<double>{90, 90, 100, 100, 100, 110, 115}));
  EXPECT_EQ(result.note, std::nullopt);
  EXPECT_EQ(Social::state(query(QueryKind::series, "yesterday"), 115, project, context(), std::nullopt)
                .series->size(),
            1u);
}

TEST_F(SocialHistoryTest, PostsMakeTopListsAndTotalsByPublicationDay) {
  std::vector<SocialPost> posts;
  for (int i = 0; i < 20; ++i) {
    posts.push_back({.at = localDay(-2) + i * 60,
                     .label = "p" + std::to_string(i),
                     .values = {{"likes", double(i % 15)}}});
  }
  posts.push_back({.at = localDay(0) + 23.5 * 3600, .label = "late", .values = {}});
  posts.push_back({.at = localDay(1) + 600, .label = "tomorrow", .values = {{"likes", 99}}});
  const QueryResult top = Social::posts(query(QueryKind::list, "7d", "likes"), posts, whole(), context());
  ASSERT_EQ(top.rows->size(), 12u);
  EXPECT_EQ(top.rows->at(0), (Row{.label = "p14", .value = 14, .extra = localKey(-2)}));
  EXPECT_EQ(top.rows->at(1).label, "p13");
  EXPECT_EQ(Social::posts(query(QueryKind::list, "today", "likes"), posts, whole(), context()).status,
            "empty");

  posts.push_back({.at = localDay(-9), .label = "old", .values = {{"likes", 4}}});
  struct Case {
    std::optional<double> stoppedAt;  // where a listing cut at its cap stopped; none: read whole
    std::optional<double> previous;
    std::string note;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, 4, "Counted on posts published in this period."},
           {localDay(-14) + 3600, 4, "Counted on posts published in this period."},
           {localDay(-10), std::nullopt, "Counted on posts published in this period."},
           {localDay(-3), std::nullopt, "Covers the latest 23 posts only."},
       }) {
    ListingReach reach = whole();
    if (c.stoppedAt) {
      reach.stop = ListingStop::cap;
      reach.reached(*c.stoppedAt);
    }
    const QueryResult total = Social::posts(query(QueryKind::total, "7d", "likes"), posts, reach, context());
    EXPECT_EQ(total.value, 105 + 10);  // 0 to 14, then 0 to 4 again
    EXPECT_EQ(total.previous, c.previous);
    EXPECT_EQ(total.note, c.note);
  }
}

}  // namespace morvi::social_history_test
