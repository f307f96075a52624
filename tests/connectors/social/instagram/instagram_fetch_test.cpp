#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "connectors/social/instagram/instagram_api.h"
#include "connectors/social/instagram/instagram_connector.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::instagram_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kInstagramHost = "graph.instagram.com";
constexpr const char* kInsights = "/v27.0/me/insights";
constexpr const char* kMedia = "/v27.0/me/media";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

Json insights(std::vector<std::pair<std::string, Json>> values) {
  Json data = Json::array();
  for (auto& [name, value] : values) data.push_back({{"name", name}, {"total_value", {{"value", value}}}});
  return {{"data", data}};
}

std::string since(double instant) {
  return std::to_string(static_cast<int64_t>(instant));
}

class InstagramFetchTest : public AnalyticsConnectorTest {
 protected:
  InstagramFetchTest()
      : AnalyticsConnectorTest("src-igf", Provider::instagram,
                               {{"token", "IGtok"}, {"refreshed_at", std::to_string(afternoon())}}, "p-ig") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("1784"), queries, at());
  }

  InstagramConnector connector;
};

TEST_F(InstagramFetchTest, TotalsAreAskedInThirtyDayBlocks) {
  const double start = localDay(-30) + 0.75;
  fake().reply("GET", kInstagramHost, kInsights, FakeReply::json(insights({{"reach", 100}, {"views", "7"}})));
  fake().reply(
      "GET", kInstagramHost, kInsights,
      FakeReply::json(
          {{"data",
            {{{"name", "reach"}, {"total_value", {{"value", 150}}}}, {{"name", "views"}}, {{"value", 3}}}}}));
  const auto sums = instagram::totals("IGtok", {"reach", "views"}, start, localDay(1));
  EXPECT_EQ(sums, (std::map<std::string, double>{{"reach", 250}, {"views", 7}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, "metric=reach%2Cviews&period=day&metric_type=total_value&since=" + since(start) +
                               "&until=" + std::to_string(static_cast<int64_t>(localDay(0)) - 1) +
                               "&access_token=IGtok");
  EXPECT_TRUE(sent[1].query.find("since=" + since(localDay(0)) + "&until=" +
                                 std::to_string(static_cast<int64_t>(localDay(1)) - 1)) != std::string::npos);
  EXPECT_TRUE(instagram::totals("IGtok", {"reach"}, localDay(1), localDay(1)).empty());
}

TEST_F(InstagramFetchTest, MediaFallsBackToNoCaptionOnAProviderError) {
  fake().reply("GET", kInstagramHost, kMedia, FakeReply::json({{"error", {{"message", "caption"}}}}, 400));
  fake().reply(
      "GET", kInstagramHost, kMedia,
      FakeReply::json(
          {{"data",
            {{{"timestamp", "2026-05-14T08:00:00+0000"}, {"media_type", "VIDEO"}, {"like_count", "4"}},
             {{"timestamp", "never"}},
             {{"timestamp", "2026-05-13T08:00:00Z"}, {"media_type", "REEL"}, {"comments_count", 2}}}}}));
  EXPECT_EQ(
      instagram::media("IGtok"),
      (std::vector<SocialPost>{
          {.at = 1778745600, .label = "Video of " + localKey(-1), .values = {{"likes", 4}, {"comments", 0}}},
          {.at = 1778659200,
           .label = "Post of " + localKey(-2),
           .values = {{"likes", 0}, {"comments", 2}}}}));
  EXPECT_EQ(fake().requests()[1].query,
            "fields=id%2Cmedia_type%2Cpermalink%2Ctimestamp%2Clike_count%2Ccomments_count&limit=50&access_"
            "token=IGtok");

  fake().reset();
  fake().reply("GET", kInstagramHost, kMedia, FakeReply::rateLimited("9"));
  EXPECT_EQ(thrownError([&] { instagram::media("IGtok"); }).kind(), Kind::rateLimited);
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(InstagramFetchTest, EachClassOfQueryGetsItsOwnRequests) {
  fake().reply("GET", kInstagramHost, "/v27.0/me", FakeReply::json({{"followers_count", "1200"}}));
  fake().replyAlways("GET", kInstagramHost, kInsights,
                     FakeReply::json(insights({{"likes", 5}, {"reach", 40}})));
  fake().reply(
      "GET", kInstagramHost, kMedia,
      FakeReply::json(
          {{"data", {{{"timestamp", "2026-05-14T08:00:00Z"}, {"caption", "hello"}, {"like_count", 9}}}}}));
  const Query followers = query("followers", QueryKind::series);
  const Query posts = query("posts", QueryKind::total);
  const Query likes = query("likes", QueryKind::total);
  const Query reach = query("reach", QueryKind::total, "90d");
  const Query top = query("likes", QueryKind::list, "7d", "media");
  const Query shares = query("shares", QueryKind::list, "7d", "media");
  const Query live = query("views", QueryKind::realtime);
  const auto results = fetch({followers, posts, likes, reach, top, shares, live});

  EXPECT_EQ(results.at(followers.key()).value, 1200);
  EXPECT_EQ(results.at(posts.key()).error, kUnoffered);
  EXPECT_EQ(results.at(likes.key()),
            (QueryResult{
                .status = "ok", .value = 5, .previous = 5, .unit = MetricUnit::count, .asOf = afternoon()}));
  EXPECT_EQ(results.at(reach.key()).note,
            "Added up over 30 day blocks, so an account seen in two blocks counts twice.");
  EXPECT_EQ(results.at(reach.key()).value, 120);
  EXPECT_EQ(results.at(top.key()).rows,
            (std::vector<Row>{{.label = "hello", .value = 9, .extra = localKey(-1)}}));
  EXPECT_EQ(results.at(shares.key()).error, kUnoffered);
  EXPECT_EQ(results.at(live.key()).error, kUnoffered);
  // One profile, 2 for "7d" and 6 for "90d" (three blocks a window), one media request.
  EXPECT_EQ(fake().requests().size(), 10u);
  EXPECT_EQ(sentTo(kInsights)[0].query.substr(0, 18), "metric=likes&perio");
}

TEST_F(InstagramFetchTest, AProviderErrorFailsOnlyItsGroupOthersEndTheFetch) {
  fake().reply("GET", kInstagramHost, kInsights, FakeReply::json(insights({{"likes", 5}})));  // 28d current
  fake().reply("GET", kInstagramHost, kInsights,
               FakeReply::json({{"error", {{"message", "bad"}}}}, 400));  // 28d previous
  fake().reply("GET", kInstagramHost, kInsights, FakeReply::json(insights({{"likes", 1}})));
  fake().reply("GET", kInstagramHost, kInsights, FakeReply::json(insights({{"likes", 2}})));
  const Query month = query("likes", QueryKind::total, "28d");
  const Query week = query("likes", QueryKind::total, "7d");
  const auto results = fetch({month, week});
  EXPECT_EQ(results.at(month.key()),
            QueryResult::failed("Instagram answered 400: bad", MetricUnit::count, afternoon()));
  EXPECT_EQ(results.at(week.key()).value, 1);

  fake().reset();
  fake().reply("GET", kInstagramHost, kInsights, FakeReply::json({{"error", {{"message", "expired"}}}}, 401));
  expectError(thrownError([&] { fetch({week}); }),
              {{}, Kind::auth, "Instagram refused the credentials: expired"});
}

TEST_F(InstagramFetchTest, DayHistoryAsksOnlyMissingDaysAndKeepsSettledOnes) {
  for (int day = -6; day <= -2; ++day) cache->setKV("instagram:day:p-ig:" + localKey(day), R"({"reach":10})");
  cache->setKV("instagram:day:p-ig:" + localKey(-3), R"({"reach":"x"})");
  fake().replyAlways("GET", kInstagramHost, kInsights,
                     FakeReply::json(insights({{"reach", 3}, {"views", 20}})));
  const Query reach = query("reach", QueryKind::series);
  const Query views = query("views", QueryKind::series);
  const auto results = fetch({reach, views});

  // Today and yesterday, then days -2 to -6 for "views" only, except the unreadable day -3 (both).
  const auto sent = sentTo(kInsights);
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_TRUE(sent[0].query.starts_with("metric=reach%2Cviews&") &&
              sent[0].query.find("since=" + since(localDay(0))) != std::string::npos);
  EXPECT_TRUE(sent[2].query.starts_with("metric=views&"));
  EXPECT_TRUE(sent[3].query.starts_with("metric=reach%2Cviews&"));
  EXPECT_EQ(cache->kv("instagram:day:p-ig:" + localKey(-2)), R"({"reach":10.0,"views":20.0})");
  EXPECT_EQ(cache->kv("instagram:day:p-ig:" + localKey(-1)), std::nullopt);
  EXPECT_EQ(results.at(reach.key()).value, std::nullopt);
  EXPECT_EQ(results.at(reach.key()).series->at(3).v, 3);
  EXPECT_EQ(results.at(reach.key()).series->at(4).v, 10);
  EXPECT_EQ(results.at(views.key()).value, 140);
  EXPECT_EQ(results.at(views.key()).note, std::nullopt);
}

TEST_F(InstagramFetchTest, DayHistorySpendsThirtyRequestsAndStopsAtAProviderError) {
  fake().replyAlways("GET", kInstagramHost, kInsights, FakeReply::json(insights({{"views", 1}})));
  const Query quarter = query("views", QueryKind::series, "90d");
  const auto first = fetch({quarter});
  EXPECT_EQ(fake().requests().size(), 30u);
  EXPECT_EQ(first.at(quarter.key()).note,
            "Older days are still loading and fill in over the next refreshes.");

  fake().reset();
  for (int i = 0; i < 4; ++i)
    fake().reply("GET", kInstagramHost, kInsights, FakeReply::json(insights({{"views", 1}})));
  fake().reply("GET", kInstagramHost, kInsights, FakeReply::json({{"message", "busy"}}, 500));
  const auto second = fetch({quarter});
  EXPECT_EQ(fake().requests().size(), 5u);
  EXPECT_EQ(second.at(quarter.key()),
            QueryResult::failed("Instagram answered 500: busy", MetricUnit::count, afternoon()));

  fake().reset();
  fake().reply("GET", kInstagramHost, kInsights, FakeReply::rateLimited("5"));
  EXPECT_EQ(thrownError([&] { fetch({quarter}); }).kind(), Kind::rateLimited);
}

// A day's views of a busy account, as the example reply of the account insights with
// metric_type=total_value gives them (trimmed):
// https://developers.facebook.com/docs/instagram-platform/api-reference/instagram-user/insights
constexpr const char* kDayOfViews = R"({
  "data": [
    {
      "name": "views",
      "period": "day",
      "title": "Views",
      "total_value": {"value": 1400},
      "id": "17841405822304914/insights/views/day"
    }
  ]
})";

// A quarter's chart of the same views every day loads 30 days a refresh, newest first. The days
// not asked yet are left out, not drawn as days without views, until a refresh has asked them all.
TEST_F(InstagramFetchTest, DayHistoryLeavesOutTheDaysNotLoadedYet) {
  constexpr const char* kLoading = "Older days are still loading and fill in over the next refreshes.";
  struct Case {
    const char* name;
    const char* range;
    int refreshes;
    size_t requests;  // in the last refresh
    int days;         // the chart's, up to day T
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"a quarter, first refresh", "90d", 1, 30, 30, kLoading},
      {"a quarter, second refresh", "90d", 2, 30, 58, kLoading},
      {"a quarter, third refresh", "90d", 3, 30, 86, kLoading},
      {"a quarter, all loaded", "90d", 4, 6, 90, std::nullopt},
      {"a month, one refresh", "30d", 1, 30, 30, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache->wipe();
    const Query views = query("views", QueryKind::series, c.range);
    std::map<std::string, QueryResult> results;
    for (int refresh = 0; refresh < c.refreshes; ++refresh) {
      fake().reset();
      fake().replyAlways("GET", kInstagramHost, kInsights, FakeReply::json(Json::parse(kDayOfViews)));
      results = fetch({views});
    }
    EXPECT_EQ(fake().requests().size(), c.requests);
    const QueryResult& result = results.at(views.key());
    EXPECT_EQ(result.status, "ok");
    EXPECT_EQ(result.note, c.note);
    ASSERT_TRUE(result.series);
    std::vector<std::pair<double, double>> drawn;
    for (const Point& point : *result.series) drawn.emplace_back(point.t, point.v);
    std::vector<std::pair<double, double>> flat;
    for (int day = 1 - c.days; day <= 0; ++day) flat.emplace_back(localDay(day), 1400);
    EXPECT_EQ(drawn, flat);
    EXPECT_EQ(result.value, 1400.0 * c.days);
  }
}

}  // namespace morvi::instagram_test
