#include <gtest/gtest.h>

#include <chrono>

#include "connectors/shared/internet_time.h"
#include "connectors/social/x/x_connector.h"
#include "core/support/http.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::x_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kXHost = "api.x.com";
constexpr const char* kPosts = "/2/users/42/tweets";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

Json post(const std::string& at, Json metrics, const std::string& text = "hello") {
  return {{"created_at", at}, {"text", text}, {"public_metrics", std::move(metrics)}};
}

class XFetchTest : public AnalyticsConnectorTest {
 protected:
  XFetchTest() : AnalyticsConnectorTest("src-xf", Provider::x, {{"token", "bearer-1"}}, "p-x") {}

  void SetUp() override {
    AnalyticsConnectorTest::SetUp();
    fake().replyAlways(
        "GET", kXHost, "/2/users/by",
        FakeReply::json({{"data",
                          {{{"id", "42"},
                            {"username", "acme"},
                            {"public_metrics", {{"followers_count", 310}, {"tweet_count", "77"}}}}}}}));
  }

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries, double now = afternoon()) {
    return connector.fetch(project("42"), queries, at({{"handles", "acme"}}, now));
  }

  XConnector connector;
};

TEST_F(XFetchTest, AccountFiguresNeedNoPostRead) {
  const Query followers = query("followers", QueryKind::total);
  const Query posts = query("posts", QueryKind::series);
  const Query following = query("following", QueryKind::total);
  const Query listed = query("followers", QueryKind::list, "7d", "posts");
  const auto results = fetch({followers, posts, following});
  EXPECT_EQ(results.at(followers.key()).value, 310);
  EXPECT_EQ(results.at(posts.key()).value, 77);
  EXPECT_EQ(results.at(following.key()).error, kUnoffered);
  EXPECT_TRUE(sentTo(kPosts).empty());
  EXPECT_EQ(cache->kv("x:posts:p-x"), std::nullopt);
  // A list with the "posts" dimension is a post query whatever its metric: posts carry no followers.
  fake().reply("GET", kXHost, kPosts,
               FakeReply::json({{"data", {post("2026-05-14T08:00:00Z", {{"like_count", 5}})}}}));
  EXPECT_EQ(fetch({listed}).at(listed.key()).status, "empty");
}

TEST_F(XFetchTest, PostsAreReadOnceForTheLongestRangeAndKeptSixHours) {
  fake().reply(
      "GET", kXHost, kPosts,
      FakeReply::json(
          {{"data",
            {post("2026-05-14T08:00:00.000Z",
                  {{"like_count", 5}, {"retweet_count", 2}, {"impression_count", "300"}}),
             post("2026-05-13T08:00:00Z", {{"like_count", "x"}, {"repost_count", 1}, {"retweet_count", 9}}),
             post("never", {{"like_count", 100}})}},
           {"meta", {{"next_token", "abc"}}}}));
  const Query likes = query("likes", QueryKind::total);
  const Query reposts = query("reposts", QueryKind::total, "30d");
  const Query top = query("impressions", QueryKind::list, "7d", "posts");
  const auto results = fetch({likes, reposts, top});

  const auto sent = sentTo(kPosts);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query,
            "max_results=100&exclude=retweets&post.fields=created_at%2Cpublic_metrics&start_time=" +
                HTTP::encode(internetTimeText(localDay(-59))));
  EXPECT_EQ(results.at(likes.key()).value, 5);
  EXPECT_EQ(results.at(likes.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(likes.key()).note, "Covers the latest 2 posts only.");
  EXPECT_EQ(results.at(reposts.key()).value, 3);
  EXPECT_EQ(results.at(top.key()).rows,
            (std::vector<Row>{{.label = "hello", .value = 300, .extra = localKey(-1)}}));

  // Within six hours a shorter range is answered from the cache; a longer one reads again.
  fake().reset();
  SetUp();
  fetch({likes}, afternoon() + 3600);
  EXPECT_TRUE(sentTo(kPosts).empty());
  fake().reply("GET", kXHost, kPosts, FakeReply::json({{"data", Json::array()}}));
  fetch({query("likes", QueryKind::total, "90d")}, afternoon() + 3600);
  EXPECT_EQ(sentTo(kPosts).size(), 1u);
}

// X lists an account's posts newest first, one page of up to 100 read here: a page that names a next
// one is cut where its last post stands, whatever an older post sent before it says, and the day of
// that last post is not read whole even when it sits at midnight. The same holds when the posts are
// answered again from the cache. Replies shaped as X documents its pages
// (https://docs.x.com/x-api/fundamentals/pagination: "data", and "meta" with "result_count" and
// "next_token" while more follow; trimmed).
TEST_F(XFetchTest, APageCutShortNeverLooksWhole) {
  const auto on = [](double at) { return post(internetTimeText(at), {{"like_count", 1}}); };
  std::vector<Json> daily;  // one post a day on days T to T-5, at 10:00
  for (int day = 0; day > -6; --day) daily.push_back(on(localDay(day) + 10 * 3600));
  std::vector<Json> midnight = daily;
  midnight.push_back(on(localDay(-6)));
  std::vector<Json> oldSecond(daily.begin(), daily.begin() + 4);
  oldSecond.insert(oldSecond.begin() + 1, on(localDay(-12) + 10 * 3600));
  const Json more = {{"result_count", 100}, {"next_token", "7140w9gefhslx3"}};
  struct Case {
    const char* name;
    std::vector<Json> posts;
    bool cut;
    std::optional<double> value, previous;
    std::string note;
  };
  for (const Case& c : std::vector<Case>{
           {"the last post at midnight", midnight, true, 7, std::nullopt, "Covers the latest 7 posts only."},
           {"an older post sent second", oldSecond, true, 4, std::nullopt, "Covers the latest 5 posts only."},
           {"read whole", oldSecond, false, 4, 1, "Counted on posts published in this period."},
       }) {
    SCOPED_TRACE(c.name);
    cache->setKV("x:posts:p-x", std::nullopt);
    Json reply = {{"data", c.posts}};
    if (c.cut) reply["meta"] = more;
    fake().reply("GET", kXHost, kPosts, FakeReply::json(reply));
    const Query likes = query("likes", QueryKind::total, "7d");
    for (const double now : {afternoon(), afternoon() + 600}) {
      const QueryResult result = fetch({likes}, now).at(likes.key());
      EXPECT_EQ(result.value, c.value);
      EXPECT_EQ(result.previous, c.previous);
      EXPECT_EQ(result.note, c.note);
    }
  }
  EXPECT_EQ(sentTo(kPosts).size(), 3u);
}

TEST_F(XFetchTest, ARefusedPostReadFailsOnlyThePostFigures) {
  // Source: https://docs.x.com/x-api/fundamentals/response-codes-and-errors (the problem body).
  fake().reply(
      "GET", kXHost, kPosts,
      FakeReply::json(
          {{"title", "Unauthorized"}, {"type", "about:blank"}, {"status", 401}, {"detail", "Unauthorized"}},
          401));
  const Query followers = query("followers", QueryKind::total);
  const Query likes = query("likes", QueryKind::series);
  const auto results = fetch({followers, likes});
  EXPECT_EQ(results.at(followers.key()).value, 310);
  EXPECT_EQ(results.at(likes.key()),
            QueryResult::failed("X refused the credentials: Unauthorized", MetricUnit::count, afternoon()));

  fake().reply("GET", kXHost, kPosts, FakeReply::rateLimited("60"));
  expectError(thrownError([&] { fetch({likes}); }),
              {{}, Kind::rateLimited, "X is rate limiting requests.", 60});

  // X says when its window resets, in epoch seconds, without Retry-After. Source:
  // https://docs.x.com/x-api/fundamentals/rate-limits (the x-rate-limit headers).
  const auto reset =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() +
      900;
  FakeReply limited = FakeReply::json({{"title", "Too Many Requests"},
                                       {"detail", "Too Many Requests"},
                                       {"type", "about:blank"},
                                       {"status", 429}},
                                      429);
  limited.headers = {{"x-rate-limit-limit", "900"},
                     {"x-rate-limit-remaining", "0"},
                     {"x-rate-limit-reset", std::to_string(reset)}};
  fake().reply("GET", kXHost, kPosts, limited);
  const MorviError busy = thrownError([&] { fetch({likes}); });
  EXPECT_EQ(busy.kind(), Kind::rateLimited);
  ASSERT_TRUE(busy.retryAfter());
  EXPECT_GT(*busy.retryAfter(), 800);
  EXPECT_LE(*busy.retryAfter(), 900);
}

TEST_F(XFetchTest, AnAccountXNoLongerReturnsEndsTheFetch) {
  expectError(
      thrownError([&] {
        connector.fetch(project("7"), {query("followers", QueryKind::total)}, at({{"handles", "acme"}}));
      }),
      {{}, Kind::invalid, "X no longer returns this account."});
}

}  // namespace morvi::x_test
