#include <gtest/gtest.h>

#include "connectors/shared/decimal_text.h"
#include "connectors/social/tiktok/tiktok_connector.h"
#include "core/model/secret_redaction.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::tiktok_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kTikTokHost = "open.tiktokapis.com";
constexpr const char* kTikTokUser = "/v2/user/info/";
constexpr const char* kVideos = "/v2/video/list/";
constexpr const char* kTikTokAllScopes = "user.info.basic,user.info.stats,video.list";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr const char* kNoStats = "TikTok did not grant the user.info.stats scope.";

FakeReply enveloped(Json data) {
  return FakeReply::json({{"data", std::move(data)}, {"error", {{"code", "ok"}, {"message", ""}}}});
}

Json video(Json createTime, Json fields = Json::object()) {
  fields["create_time"] = std::move(createTime);
  return fields;
}

FakeReply videoPage(std::vector<Json> videos, Json cursor = nullptr, bool hasMore = false) {
  Json data{{"videos", videos}, {"has_more", hasMore}};
  if (!cursor.is_null()) data["cursor"] = std::move(cursor);
  return enveloped(data);
}

class TikTokFetchTest : public AnalyticsConnectorTest {
 protected:
  TikTokFetchTest() : AnalyticsConnectorTest("src-ttf", Provider::tiktok, {}, "p-tt") {}

  // A source whose token is good for another hour, granted the given scopes.
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           std::string scopes = kTikTokAllScopes) {
    FetchContext ctx = at({{"scopes", std::move(scopes)}});
    ctx.secrets = {{"token", "act.live"},
                   {"refresh_token", "rft.r"},
                   {"client_key", "ck"},
                   {"client_secret", "cs"},
                   {"expiry", *decimalText(afternoon() + 3600)}};
    return connector.fetch(project("oid"), queries, ctx);
  }

  static std::vector<Json> sentBodies() {
    std::vector<Json> bodies;
    for (const RecordedRequest& request : sentTo(kVideos)) bodies.push_back(request.json());
    return bodies;
  }

  TikTokConnector connector;
};

TEST_F(TikTokFetchTest, AccountCountsComeFromTheUserInfo) {
  fake().reply(
      "GET", kTikTokHost, kTikTokUser,
      enveloped({{"user", {{"follower_count", 120}, {"likes_count", "4000"}, {"following_count", "nan"}}}}));
  const Query followers = query("followers", QueryKind::total);
  const Query likes = query("likes", QueryKind::series);
  const Query following = query("following", QueryKind::total);
  const Query asList = query("followers", QueryKind::list, "7d", "videos");
  const auto results = fetch({followers, likes, following, asList});
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer act.live");
  EXPECT_EQ(results.at(followers.key()).value, 120);
  EXPECT_EQ(results.at(likes.key()).value, 4000);
  EXPECT_EQ(cache->daily("p-tt", "followers", localKey(0), localKey(0)).front().value, 120);
  EXPECT_EQ(results.at(following.key()), QueryResult::failed(kNoStats, MetricUnit::count, afternoon()));
  EXPECT_EQ(results.at(asList.key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
}

TEST_F(TikTokFetchTest, WithoutTheStatsScopeVideosAreStillAnswered) {
  fake().reply("GET", kTikTokHost, kTikTokUser, enveloped({{"user", {{"open_id", "oid"}}}}));
  fake().reply(
      "POST", kTikTokHost, kVideos,
      videoPage({video(localDay(-1) + 3600, {{"title", ""},
                                             {"video_description", "Dance\nmove"},
                                             {"view_count", 900},
                                             {"like_count", "30"}}),
                 video(std::to_string(localDay(-2) + 60), {{"view_count", "inf"}, {"share_count", 2}}),
                 video("soon", {{"view_count", 5000}}), video("inf", {{"view_count", 5000}}),
                 video(nullptr, {{"view_count", 5000}})}));
  const Query followers = query("followers", QueryKind::total);
  const Query views = query("video_views", QueryKind::total);
  const Query top = query("video_views", QueryKind::list, "7d", "videos");
  const Query noDimension = query("video_views", QueryKind::list);
  const Query countAsList = query("videos", QueryKind::list, "7d", "videos");
  const auto results = fetch({followers, views, top, noDimension, countAsList}, "user.info.basic,video.list");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, "fields=open_id,avatar_url,display_name");
  EXPECT_EQ(sent[1].target,
            "/open.tiktokapis.com/v2/video/list/"
            "?fields=id,title,video_description,create_time,like_count,comment_count,share_count,view_count");
  EXPECT_EQ(sent[1].json(), (Json{{"max_count", 20}}));
  EXPECT_EQ(sent[1].header("authorization"), "Bearer act.live");

  EXPECT_EQ(results.at(followers.key()), QueryResult::failed(kNoStats, MetricUnit::count, afternoon()));
  EXPECT_EQ(results.at(views.key()).value, 900);
  EXPECT_EQ(results.at(views.key()).note, "Counted on videos published in this period.");
  EXPECT_EQ(results.at(top.key()).rows,
            (std::vector<Row>{{.label = "Dance move", .value = 900, .extra = localKey(-1)}}));
  EXPECT_EQ(results.at(noDimension.key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));
  EXPECT_EQ(results.at(countAsList.key()), QueryResult::failed(kUnoffered, MetricUnit::count, afternoon()));

  const Query shares = query("video_shares", QueryKind::list, "7d", "videos");
  fake().reset();
  fake().reply("POST", kTikTokHost, kVideos, videoPage({video(localDay(-2) + 60, {{"share_count", 2}})}));
  EXPECT_EQ(fetch({shares}).at(shares.key()).rows,
            (std::vector<Row>{{.label = "Video of " + localKey(-2), .value = 2, .extra = localKey(-2)}}));
}

TEST_F(TikTokFetchTest, VideosAreReadBackToTheEarliestPeriodAnyQueryNeeds) {
  const double from = localDay(-179);
  fake().reply("POST", kTikTokHost, kVideos, videoPage({video(localDay(0)), video(from)}, 41.9, true));
  fake().reply("POST", kTikTokHost, kVideos, videoPage({video(from - 1)}, 60, true));
  const Query week = query("video_likes", QueryKind::total, "7d");
  const Query quarter = query("video_likes", QueryKind::series, "90d");
  const auto results = fetch({week, quarter});
  EXPECT_EQ(sentBodies(), (std::vector<Json>{{{"max_count", 20}}, {{"max_count", 20}, {"cursor", 41}}}));
  EXPECT_EQ(results.at(quarter.key()).note, "Counted on videos published in this period.");

  fake().reset();
  fake().reply("POST", kTikTokHost, kVideos, videoPage({video(from - 1)}, 20, true));
  fetch({quarter});
  EXPECT_EQ(sentTo(kVideos).size(), 1u);

  fake().reset();
  fake().reply("POST", kTikTokHost, kVideos, videoPage({}, 20, false));
  EXPECT_EQ(fetch({quarter}).at(quarter.key()).status, "empty");
  EXPECT_EQ(sentTo(kVideos).size(), 1u);
}

TEST_F(TikTokFetchTest, PagingStopsAtFivePagesAndWithoutAUsableCursor) {
  std::vector<Json> twenty(20, video(localDay(0) + 60, {{"view_count", 1}}));
  fake().replyEachPage("POST", kTikTokHost, kVideos,
                       [twenty](int answered) { return videoPage(twenty, 7 + answered, true); });
  const Query views = query("video_views", QueryKind::total);
  QueryResult result = fetch({views}).at(views.key());
  EXPECT_EQ(sentTo(kVideos).size(), 5u);
  EXPECT_EQ(sentBodies().back(), (Json{{"max_count", 20}, {"cursor", 10}}));
  EXPECT_EQ(result.value, 100);
  EXPECT_EQ(result.previous, std::nullopt);
  EXPECT_EQ(result.note, "Covers the latest 100 videos only.");

  // A cursor that is missing, not finite or beyond the whole numbers ends the reading as complete.
  for (const Json& cursor :
       {Json(nullptr), Json("inf"), Json("nan"), Json(1e300), Json("1e400"), Json("many")}) {
    SCOPED_TRACE(cursor.dump());
    fake().reset();
    fake().replyAlways("POST", kTikTokHost, kVideos, videoPage(twenty, cursor, true));
    result = fetch({views}).at(views.key());
    EXPECT_EQ(sentTo(kVideos).size(), 1u);
    EXPECT_EQ(result.value, 20);
    EXPECT_EQ(result.note, "Counted on videos published in this period.");
  }
}

// A busy creator: two videos a day of 10 views each, listed newest first in pages of 20 as TikTok's
// "Query user's videos" sends them (https://developers.tiktok.com/doc/tiktok-api-v2-video-list:
// "videos" with "create_time" in seconds, "cursor" and "has_more"; trimmed). The five pages read
// hold the newest 50 days.
TEST_F(TikTokFetchTest, ABusyAccountsFiguresKeepToTheDaysItsVideosCover) {
  const auto pages = [](int answered) {
    std::vector<Json> page;
    for (int i = answered * 20; i < answered * 20 + 20; ++i) {
      const double at = localDay(-(i / 2)) + (i % 2 == 0 ? 11 : 8) * 3600.0;
      page.push_back(video(at, {{"id", std::to_string(7000 + i)}, {"view_count", 10}}));
    }
    return videoPage(page, (localDay(-(answered * 10 + 9)) + 8 * 3600.0) * 1000, true);
  };
  const std::string partial = "Covers the latest 100 videos only.";
  const std::string counted = "Counted on videos published in this period.";
  struct Case {
    QueryKind kind;
    std::string range;
    std::optional<double> value;
    std::optional<double> previous;
    size_t points;
    std::string note;
  };
  for (const Case& c : std::vector<Case>{
           {QueryKind::total, "7d", 140, 140, 0, counted},
           {QueryKind::total, "30d", 600, std::nullopt, 0, counted},
           {QueryKind::total, "90d", 1000, std::nullopt, 0, partial},
           {QueryKind::series, "30d", 600, std::nullopt, 30, counted},
           {QueryKind::series, "90d", 980, std::nullopt, 49,
            "Covers the latest 100 videos only; the chart starts at the first day read whole."},
       }) {
    SCOPED_TRACE(c.range);
    fake().reset();
    fake().replyEachPage("POST", kTikTokHost, kVideos, pages);
    const Query views = query("video_views", c.kind, c.range);
    const QueryResult result = fetch({views}).at(views.key());
    EXPECT_EQ(result.previous, c.previous);
    EXPECT_EQ(result.note, c.note);
    if (c.kind == QueryKind::total) {
      EXPECT_EQ(result.value, c.value);
      continue;
    }
    ASSERT_TRUE(result.series);
    ASSERT_EQ(result.series->size(), c.points);
    double sum = 0;
    for (const Point& point : *result.series) {
      EXPECT_EQ(point.v, 20) << point.t;
      sum += point.v;
    }
    EXPECT_EQ(sum, c.value);
  }
}

// `count` videos of one like each on day T + `day`, newest first from 10:00, with ids from `firstId`.
std::vector<Json> videosOn(int day, int count, int firstId) {
  std::vector<Json> videos;
  for (int i = 0; i < count; ++i) {
    videos.push_back(
        video(localDay(day) + 10 * 3600 - i * 60, {{"id", std::to_string(firstId + i)}, {"like_count", 1}}));
  }
  return videos;
}

std::vector<Json> joinedVideos(std::vector<Json> first, const std::vector<Json>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The figures of an answer, for compact comparisons: its value, previous value and note, or its
// chart's points.
std::string figures(const QueryResult& result) {
  std::string text;
  if (result.series) {
    for (const Point& point : *result.series) text += std::to_string(static_cast<int>(point.v)) + " ";
  } else {
    text = result.value ? std::to_string(static_cast<int>(*result.value)) + " " : "none ";
    if (result.previous) text += "prev " + std::to_string(static_cast<int>(*result.previous)) + " ";
  }
  return text + "note: " + result.note.value_or("none");
}

// A listing read in part never shows its figures as whole: a video sent out of order does not end
// the reading nor make the days before where it stopped look read whole, the day the last video
// read falls on is not whole even when that video sits at its midnight (more may follow in the
// same second), and a page sent again under another cursor ends the reading without counting its
// videos twice. Replies shaped as TikTok's "Query user's videos"
// (https://developers.tiktok.com/doc/tiktok-api-v2-video-list: "videos" with "id" and
// "create_time", "cursor" and "has_more"; trimmed), one like a video.
TEST_F(TikTokFetchTest, AListingReadInPartNeverLooksWhole) {
  const std::string counted = "note: Counted on videos published in this period.";
  const auto latest = [](int videos) {
    return "note: Covers the latest " + std::to_string(videos) + " videos only";
  };
  const auto page = [](std::vector<Json> videos, int cursor, bool more = true) {
    return videoPage(std::move(videos), cursor, more);
  };
  // Twenty videos a day on days T to T-4, a page each; the sixth of the first is 40 days old.
  std::vector<FakeReply> oldEarly;
  for (int p = 0; p < 5; ++p) {
    std::vector<Json> videos = videosOn(-p, 20, 100 * p);
    if (p == 0) videos[5]["create_time"] = localDay(-40) + 3600;
    oldEarly.push_back(page(videos, p + 1));
  }
  // The same, with the hundredth video at 00:00:00 of the week's first day.
  std::vector<FakeReply> midnight;
  for (int p = 0; p < 5; ++p) {
    std::vector<Json> videos = videosOn(-p, 20, 100 * p);
    if (p == 4) videos[19]["create_time"] = localDay(-6);
    midnight.push_back(page(videos, p + 1));
  }
  const std::vector<Json> second = joinedVideos(videosOn(-2, 10, 200), videosOn(-3, 10, 300));
  struct Case {
    const char* name;
    std::vector<FakeReply> pages;
    std::string week, today, chart;
  };
  for (const Case& c : std::vector<Case>{
           {"a video 40 days old early in a cut listing", oldEarly, "99 " + latest(100) + ".",
            "19 prev 20 " + counted,
            "20 20 20 19 " + latest(100) + "; the chart starts at the first day read whole."},
           {"the last video read at midnight", midnight, "100 " + latest(100) + ".", "20 prev 20 " + counted,
            "0 19 20 20 20 20 " + latest(100) + "; the chart starts at the first day read whole."},
           {"a page sent again under another cursor",
            {page(joinedVideos(videosOn(0, 10, 0), videosOn(-1, 10, 100)), 1), page(second, 2),
             page(second, 3), page(joinedVideos(videosOn(-4, 10, 400), videosOn(-5, 10, 500)), 4, false)},
            "40 " + latest(40) + ".",
            "10 prev 10 " + counted,
            "10 10 10 " + latest(40) + "; the chart starts at the first day read whole."},
           {"read whole with a video 40 days old early",
            {page(joinedVideos(videosOn(0, 5, 0), joinedVideos(videosOn(-40, 1, 5), videosOn(0, 14, 6))), 1),
             page(videosOn(-8, 20, 100), 2, false)},
            "19 prev 20 " + counted,
            "19 prev 0 " + counted,
            "0 0 0 0 0 0 19 " + counted},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (const FakeReply& reply : c.pages) fake().reply("POST", kTikTokHost, kVideos, reply);
    const Query week = query("video_likes", QueryKind::total, "7d");
    const Query today = query("video_likes", QueryKind::total, "today");
    const Query chart = query("video_likes", QueryKind::series, "7d");
    const auto results = fetch({week, today, chart});
    EXPECT_EQ(figures(results.at(week.key())), c.week);
    EXPECT_EQ(figures(results.at(today.key())), c.today);
    EXPECT_EQ(figures(results.at(chart.key())), c.chart);
  }
}

TEST_F(TikTokFetchTest, VideoFailuresFailTheVideoQueriesOrTheFetch) {
  const Query followers = query("followers", QueryKind::total);
  const Query views = query("video_views", QueryKind::total);
  const FakeReply user = enveloped({{"user", {{"follower_count", 7}}}});
  const FakeReply more = videoPage({video(localDay(0))}, 1, true);

  fake().reply("GET", kTikTokHost, kTikTokUser, user);
  fake().reply("POST", kTikTokHost, kVideos, more);
  fake().reply("POST", kTikTokHost, kVideos, videoPage({video(localDay(0))}, 2, true));
  fake().reply("POST", kTikTokHost, kVideos, FakeReply::json({{"error", {{"message", "boom"}}}}, 500));
  auto results = fetch({followers, views});
  EXPECT_EQ(results.at(followers.key()).value, 7);
  EXPECT_EQ(results.at(views.key()),
            QueryResult::failed("TikTok answered 500: boom", MetricUnit::count, afternoon()));

  fake().reset();
  fake().reply("GET", kTikTokHost, kTikTokUser, user);
  fake().reply(
      "POST", kTikTokHost, kVideos,
      FakeReply::json({{"error", {{"code", "scope_not_authorized"}, {"message", "no video.list"}}}}));
  results = fetch({followers, views});
  EXPECT_EQ(results.at(views.key()), QueryResult::failed("TikTok refused the credentials: no video.list",
                                                         MetricUnit::count, afternoon()));

  struct Case {
    std::string name;
    bool withState;
    FakeReply videos;
    ExpectedError expected;
  };
  for (const Case& c : std::vector<Case>{{"rate limited",
                                          true,
                                          FakeReply::rateLimited("9"),
                                          {{}, Kind::rateLimited, "TikTok is rate limiting requests.", 9}},
                                         {"lost",
                                          true,
                                          FakeReply::connectionLost(),
                                          {{}, Kind::network, "No connection to open.tiktokapis.com."}}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", kTikTokHost, kTikTokUser, user);
    fake().reply("POST", kTikTokHost, kVideos, c.videos);
    expectError(thrownError([&] {
                  fetch(c.withState ? std::vector<Query>{followers, views} : std::vector<Query>{views});
                }),
                c.expected);
  }

  fake().reset();
  fake().reply("GET", kTikTokHost, kTikTokUser, FakeReply::json({{"error", {{"message", "down"}}}}, 503));
  expectError(thrownError([&] {
                fetch({followers, views});
              }),
              {{}, Kind::provider, "TikTok answered 503: down"});
  EXPECT_TRUE(sentTo(kVideos).empty());
}

// TikTok may end a token before its announced expiry: the fetch renews once and tries again, and a
// provider quoting the renewed token in its refusal has it masked in the status.
TEST_F(TikTokFetchTest, ARefusedTokenIsRenewedOnceThoughItsExpiryIsAhead) {
  // Source: https://developers.tiktok.com/doc/tiktok-api-v2-error-handling (trimmed).
  const Json invalid{{"data", Json::object()},
                     {"error",
                      {{"code", "access_token_invalid"},
                       {"message", "The access token is invalid or not found in the request."},
                       {"log_id", "20230101000000ABCDEF0123456789"}}}};
  // Source: https://developers.tiktok.com/doc/oauth-user-access-token-management (refresh reply).
  const Json renewal{{"access_token", "act.example12345Example12345Example"},
                     {"expires_in", 86400},
                     {"open_id", "afd97af1-b87b-48b9-ac98-410aghda5344"},
                     {"refresh_expires_in", 31536000},
                     {"refresh_token", "rft.example12345Example12345Example"},
                     {"scope", "user.info.basic,video.list"},
                     {"token_type", "Bearer"}};
  Json echoed = invalid;
  echoed["error"]["message"] = "Bearer act.example12345Example12345Example is not valid.";
  fake().reply("POST", kTikTokHost, kVideos, FakeReply::json(invalid));
  fake().reply("POST", kTikTokHost, "/v2/oauth/token/", FakeReply::json(renewal));
  fake().reply("POST", kTikTokHost, kVideos, FakeReply::json(echoed));

  FetchContext ctx = at({{"scopes", kTikTokAllScopes}});
  ctx.source.id = "src-ttf-refused";
  ctx.secrets = {{"token", "act.live.0123456789"},
                 {"refresh_token", "rft.r"},
                 {"client_key", "ck"},
                 {"client_secret", "cs"},
                 {"expiry", *decimalText(afternoon() + 3600)}};
  const MorviError error =
      thrownError([&] { connector.fetch(project("oid"), {query("video_views", QueryKind::total)}, ctx); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(sentTo("/v2/oauth/token/").size(), 1u);
  const auto videos = sentTo(kVideos);
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[1].header("authorization"), "Bearer act.example12345Example12345Example");
  EXPECT_EQ(SecretRedaction::redacted(error, ctx.secrets).message(),
            "TikTok refused the credentials: " + std::string(SecretRedaction::kMask) + " is not valid.");
}

}  // namespace morvi::tiktok_test
