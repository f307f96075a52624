#include <gtest/gtest.h>

#include "connectors/shared/internet_time.h"
#include "connectors/social/linkedin/linkedin_api.h"
#include "connectors/social/linkedin/linkedin_connector.h"
#include "core/engine/answer_check.h"
#include "core/support/json_codec.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::linkedin_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kLinkedInApi = "api.linkedin.com";
constexpr const char* kSize = "/rest/networkSizes/urn:li:organization:123";
constexpr const char* kFollowerStats = "/rest/organizationalEntityFollowerStatistics";
constexpr const char* kShareStats = "/rest/organizationalEntityShareStatistics";
constexpr const char* kPageStats = "/rest/organizationPageStatistics";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
constexpr double kDay = 86400;

// 2026-01-20 15:00 UTC, the afternoon of day U.
const double kNow = *internetTime("2026-01-20T15:00:00Z");
const double kToday = *internetTime("2026-01-20T00:00:00Z");

std::string utcKey(int offset) {
  return Days::string(kToday + offset * kDay, Days::utc());
}

Json timed(double startSeconds, Json element) {
  element["timeRange"] = {{"start", static_cast<int64_t>(startSeconds) * 1000}, {"end", 0}};
  return element;
}

Json shareDay(int offset, double impressions, double clicks, double likes, double comments, double shares) {
  return timed(kToday + offset * kDay, {{"totalShareStatistics",
                                         {{"impressionCount", impressions},
                                          {"clickCount", clicks},
                                          {"likeCount", likes},
                                          {"commentCount", comments},
                                          {"shareCount", shares}}}});
}

Json gainDay(int offset, double organic) {
  return timed(kToday + offset * kDay, {{"followerGains", {{"organicFollowerGain", organic}}}});
}

FakeReply elements(std::vector<Json> list) {
  return FakeReply::json({{"elements", list}});
}

class LinkedInFetchTest : public AnalyticsConnectorTest {
 protected:
  LinkedInFetchTest() : AnalyticsConnectorTest("src-lif", Provider::linkedin, {{"token", "tok"}}, "p-li") {}

  FetchContext when(double now = kNow) const { return at({}, now); }

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("123"), queries, when());
  }

  static std::string millis(double seconds) { return std::to_string(static_cast<int64_t>(seconds) * 1000); }

  LinkedInConnector connector;
};

TEST_F(LinkedInFetchTest, ReportAddressesGoOutByteForByteAndAreKeptThreeHours) {
  const double start = kToday - 13 * kDay + 0.75;
  fake().reply("GET", kLinkedInApi, kShareStats, elements({shareDay(-1, 10, 1, 2, 3, 4)}));
  const auto report = linkedin::report(when(), "tok", project("123"), "shares", start);
  EXPECT_EQ(report.at("impressions"), (DayMap{{utcKey(-1), 10}}));
  EXPECT_EQ(report.at("shares"), (DayMap{{utcKey(-1), 4}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target,
            "/api.linkedin.com/rest/"
            "organizationalEntityShareStatistics?q=organizationalEntity&organizationalEntity="
            "urn%3Ali%3Aorganization%3A123&timeIntervals=(timeRange:(start:" +
                millis(kToday - 13 * kDay) + "),timeGranularityType:DAY)");
  EXPECT_EQ(sent[0].header("linkedin-version"), "202511");
  const Json stored = *JsonCodec::parse(*cache->kv("linkedin:shares:p-li"));
  EXPECT_EQ(stored["from"], start);
  EXPECT_EQ(stored["at"], kNow);

  struct Reuse {
    double now;
    double from;
    bool cached;
  };
  for (const Reuse& c : std::vector<Reuse>{{kNow + 10799, start, true},
                                           {kNow + 10799, start + kDay, true},
                                           {kNow + 10800, start, false},
                                           {kNow - 1, start, false},
                                           {kNow + 60, start - 1, false}}) {
    SCOPED_TRACE(std::to_string(c.now - kNow) + " " + std::to_string(c.from - start));
    fake().reset();
    fake().reply("GET", kLinkedInApi, kShareStats, elements({}));
    linkedin::report(when(c.now), "tok", project("123"), "shares", c.from);
    EXPECT_EQ(fake().requests().size(), c.cached ? 0u : 1u);
    cache->setKV("linkedin:shares:p-li", JsonCodec::dumpCompact(stored));
  }
}

TEST_F(LinkedInFetchTest, ReportElementsBecomeUtcDays) {
  const double midnight = kToday - kDay;
  fake().reply("GET", kLinkedInApi, kFollowerStats,
               FakeReply::json(
                   {{"elements",
                     {{{"timeRange", {{"start", static_cast<int64_t>(midnight) * 1000 - 1}}},
                       {"followerGains", {{"organicFollowerGain", 5}}}},
                      {{"timeRange", {{"start", std::to_string(static_cast<int64_t>(midnight) * 1000)}}},
                       {"followerGains", {{"organicFollowerGain", 2}, {"paidFollowerGain", "1"}}}},
                      {{"timeRange", {{"start", static_cast<int64_t>(midnight) * 1000 + 5}}},
                       {"followerGains", {{"organicFollowerGain", "inf"}, {"paidFollowerGain", 4}}}},
                      {{"timeRange", {{"start", "soon"}}}, {"followerGains", {{"organicFollowerGain", 9}}}},
                      {{"followerGains", {{"organicFollowerGain", 9}}}}}}}));
  EXPECT_EQ(linkedin::report(when(), "tok", project("123"), "followers", midnight),
            (linkedin::Report{{"follower_gains", {{utcKey(-2), 5}, {utcKey(-1), 7}}}}));

  fake().reply("GET", kLinkedInApi, kShareStats, elements({timed(midnight, {{"other", 1}})}));
  const auto shares = linkedin::report(when(), "tok", project("123"), "shares", midnight);
  EXPECT_EQ(shares.size(), 5u);
  EXPECT_EQ(shares.at("clicks"), (DayMap{{utcKey(-1), 0}}));

  fake().reply("GET", kLinkedInApi, kPageStats,
               elements({timed(midnight, {{"totalPageStatistics",
                                           {{"views", {{"allPageViews", {{"pageViews", 12}}}}}}}})}));
  EXPECT_EQ(linkedin::report(when(), "tok", project("123"), "anything", midnight),
            (linkedin::Report{{"page_views", {{utcKey(-1), 12}}}}));
  EXPECT_EQ(fake().requests().back().path, kPageStats);
}

TEST_F(LinkedInFetchTest, TheFollowerCountIsKeptOnlyWhenPresent) {
  fake().reply("GET", kLinkedInApi, kSize, FakeReply::json({{"firstDegreeSize", 1520}}));
  EXPECT_EQ(linkedin::followerCount(when(), "tok", project("123")), 1520);
  EXPECT_EQ(
      fake().requests()[0].target,
      "/api.linkedin.com/rest/networkSizes/urn:li:organization:123?edgeType=COMPANY_FOLLOWED_BY_MEMBER");
  EXPECT_EQ(linkedin::followerCount(when(kNow + 100), "tok", project("123")), 1520);
  EXPECT_EQ(fake().requests().size(), 1u);

  ProjectRecord other = project("123");
  other.id = "p-li-other";
  fake().replyAlways("GET", kLinkedInApi, kSize, FakeReply::json({{"firstDegreeSize", "many"}}));
  EXPECT_EQ(linkedin::followerCount(when(), "tok", other), std::nullopt);
  EXPECT_EQ(linkedin::followerCount(when(), "tok", other), std::nullopt);
  EXPECT_EQ(fake().requests().size(), 3u);
  EXPECT_EQ(cache->kv("linkedin:size:p-li-other"), std::nullopt);
}

// A project whose external id is not an organisation id never reaches an address.
TEST_F(LinkedInFetchTest, AProjectIdThatIsNotNumericIsRefused) {
  for (const std::string id : {"123/../../v2/me", "1%2C2", "", "12 "}) {
    SCOPED_TRACE(id);
    ProjectRecord page = project(id);
    const MorviError error =
        thrownError([&] { connector.fetch(page, {query("followers", QueryKind::total)}, when()); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_TRUE(thrownError([&] { linkedin::report(when(), "tok", page, "pages", kToday); }).kind() ==
                Kind::invalid);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(LinkedInFetchTest, OneReportStartServesEveryKindInOrder) {
  fake().reply("GET", kLinkedInApi, kSize, FakeReply::json({{"firstDegreeSize", 1000}}));
  fake().reply("GET", kLinkedInApi, kFollowerStats,
               elements({gainDay(-2, 5), gainDay(-1, 3), gainDay(0, 2)}));
  fake().reply("GET", kLinkedInApi, kShareStats, elements({shareDay(-1, 200, 6, 3, 1, 0)}));
  const Query impressions = query("impressions", QueryKind::total, "7d");
  const Query followers = query("followers", QueryKind::series, "30d");
  const Query list = query("impressions", QueryKind::list, "90d", "posts");
  const Query unknown = query("subscribers", QueryKind::total, "90d");
  const auto results = fetch({impressions, followers, list, unknown, impressions});
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].path, kSize);
  EXPECT_EQ(sent[1].path, kFollowerStats);
  EXPECT_EQ(sent[2].path, kShareStats);
  const std::string start = "(start:" + millis(*internetTime("2025-11-22T00:00:00Z")) + ")";
  EXPECT_NE(sent[1].query.find(start), std::string::npos);
  EXPECT_NE(sent[2].query.find(start), std::string::npos);
  EXPECT_EQ(results.size(), 4u);
  EXPECT_EQ(results.at(impressions.key()).value, 200);
  EXPECT_EQ(results.at(list.key()), QueryResult::failed(kUnoffered, MetricUnit::count, kNow));
  EXPECT_EQ(results.at(unknown.key()), QueryResult::failed(kUnoffered, MetricUnit::count, kNow));
  EXPECT_EQ(results.at(followers.key()).series->back().v, 1000);
}

TEST_F(LinkedInFetchTest, FollowersAreRebuiltFromTheDailyGains) {
  fake().reply("GET", kLinkedInApi, kSize, FakeReply::json({{"firstDegreeSize", 1000}}));
  fake().reply("GET", kLinkedInApi, kFollowerStats,
               elements({gainDay(-2, 5), gainDay(-1, 3), gainDay(0, 2)}));
  const Query series = query("followers", QueryKind::series, "7d");
  const Query total = query("followers", QueryKind::total, "7d");
  const Query gains = query("follower_gains", QueryKind::total, "7d");
  const Query yesterday = query("followers", QueryKind::total, "yesterday");
  const Query yesterdaySeries = query("followers", QueryKind::series, "yesterday");
  const auto results = fetch({series, total, gains, yesterday, yesterdaySeries});

  std::vector<double> values;
  for (const Point& point : *results.at(series.key()).series) values.push_back(point.v);
  EXPECT_EQ(values, (std::vector<double>{990, 990, 990, 990, 995, 998, 1000}));
  EXPECT_EQ(results.at(series.key()).series->front().t, kToday - 6 * kDay);
  EXPECT_EQ(results.at(series.key()).note, std::nullopt);
  EXPECT_EQ(results.at(series.key()).dataDate, utcKey(0));
  EXPECT_EQ(results.at(total.key()).value, 1000);
  EXPECT_EQ(results.at(total.key()).previous, 990);
  EXPECT_EQ(results.at(total.key()).dataDate, utcKey(0));
  EXPECT_EQ(results.at(gains.key()).value, 10);
  EXPECT_EQ(results.at(gains.key()).dataDate, utcKey(0));
  EXPECT_EQ(results.at(yesterday.key()).previous, 997);
  EXPECT_EQ(results.at(yesterdaySeries.key()).series, (std::vector<Point>{{.t = kToday - kDay, .v = 1000}}));
}

// Followers who left without LinkedIn counting them as lost make the gains of a week larger than
// the count now: the page never had fewer than none, so those earlier counts are left out.
TEST_F(LinkedInFetchTest, EarlierCountsBelowZeroAreLeftOutAndSaidSo) {
  // https://learn.microsoft.com/en-us/linkedin/marketing/community-management/organizations/organization-lookup-api
  // (network size, trimmed).
  fake().reply("GET", kLinkedInApi, kSize, FakeReply::json({{"firstDegreeSize", 4}}));
  fake().reply("GET", kLinkedInApi, kFollowerStats,
               elements({gainDay(-2, 5), gainDay(-1, 3), gainDay(0, 2)}));
  const Query series = query("followers", QueryKind::series, "7d");
  const Query total = query("followers", QueryKind::total, "7d");
  const auto results = fetch({series, total});
  const std::string note =
      "LinkedIn reports a change over this period larger than the count itself, so the count before it is "
      "not shown.";
  EXPECT_EQ(results.at(series.key()).series,
            (std::vector<Point>{{.t = kToday - kDay, .v = 2}, {.t = kToday, .v = 4}}));
  EXPECT_EQ(results.at(series.key()).note, note);
  EXPECT_EQ(results.at(total.key()).value, 4);
  EXPECT_EQ(results.at(total.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(total.key()).note, note);
  for (const Query& asked : {series, total}) {
    const QueryResult& answer = results.at(asked.key());
    EXPECT_EQ(AnswerCheck::checked(answer, connector.info(), "followers"), answer) << asked.key();
  }
}

TEST_F(LinkedInFetchTest, TheEngagementRateIsEngagementsPerImpression) {
  fake().reply("GET", kLinkedInApi, kShareStats,
               elements({shareDay(-1, 200, 6, 3, 1, 0), shareDay(-9, 0, 5, 0, 0, 0)}));
  const Query total = query("engagement_rate", QueryKind::total, "7d");
  const Query series = query("engagement_rate", QueryKind::series, "7d");
  const Query clicks = query("clicks", QueryKind::total, "7d");
  auto results = fetch({total, series, clicks});
  EXPECT_EQ(results.at(total.key()),
            (QueryResult{.status = "ok", .value = 5, .unit = MetricUnit::percent, .asOf = kNow}));
  std::vector<double> values;
  for (const Point& point : *results.at(series.key()).series) values.push_back(point.v);
  EXPECT_EQ(values, (std::vector<double>{0, 0, 0, 0, 0, 5, 0}));
  EXPECT_EQ(results.at(series.key()).status, "ok");
  EXPECT_EQ(results.at(series.key()).value, 5);
  EXPECT_EQ(results.at(clicks.key()).previous, 5);
  EXPECT_EQ(results.at(clicks.key()).dataDate, std::nullopt);

  fake().reset();
  cache->setKV("linkedin:shares:p-li", std::nullopt);
  fake().reply("GET", kLinkedInApi, kShareStats, elements({}));
  results = fetch({total, series});
  EXPECT_EQ(results.at(total.key()),
            (QueryResult{.status = "empty", .unit = MetricUnit::percent, .asOf = kNow}));
  EXPECT_EQ(results.at(series.key()).status, "empty");
  EXPECT_EQ(results.at(series.key()).value, std::nullopt);
}

// On a quiet page the clicks, reactions and comments of a day outnumber its impressions: the
// engagement rate is one count over the other and shows as it is. The reply follows the report
// shape of
// https://learn.microsoft.com/en-us/linkedin/marketing/community-management/organizations/share-statistics
TEST_F(LinkedInFetchTest, AnEngagementRatePastAHundredIsShownAsLinkedInCountsIt) {
  fake().reply("GET", kLinkedInApi, kShareStats, elements({shareDay(-1, 8, 6, 3, 1, 0)}));
  const Query total = query("engagement_rate", QueryKind::total, "7d");
  const Query series = query("engagement_rate", QueryKind::series, "7d");
  const auto results = fetch({total, series});
  EXPECT_EQ(results.at(total.key()).value, 125);
  EXPECT_EQ(results.at(series.key()).series->at(5).v, 125);
  for (const Query& asked : {total, series}) {
    const QueryResult& answer = results.at(asked.key());
    EXPECT_EQ(AnswerCheck::checked(answer, connector.info(), "engagement_rate"), answer) << asked.key();
  }
}

TEST_F(LinkedInFetchTest, AFailedReportFailsOnlyItsOwnQueries) {
  const Query followers = query("followers", QueryKind::total);
  const Query gains = query("follower_gains", QueryKind::total);
  const Query views = query("page_views", QueryKind::total);
  const Query clicks = query("clicks", QueryKind::total);
  const Query rate = query("engagement_rate", QueryKind::total);
  fake().reply("GET", kLinkedInApi, kSize, FakeReply::json({{"firstDegreeSize", 50}}));
  fake().reply("GET", kLinkedInApi, kFollowerStats, FakeReply::json({{"message", "Not allowed"}}, 403));
  fake().reply("GET", kLinkedInApi, kPageStats,
               elements({timed(
                   kToday, {{"totalPageStatistics", {{"views", {{"allPageViews", {{"pageViews", 8}}}}}}}})}));
  fake().reply("GET", kLinkedInApi, kShareStats, FakeReply::json({{"message", "boom"}}, 500));
  auto results = fetch({followers, gains, views, clicks, rate});
  EXPECT_EQ(results.at(followers.key()).value, 50);
  EXPECT_EQ(results.at(followers.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(gains.key()),
            QueryResult::failed("LinkedIn refused the credentials: Not allowed", MetricUnit::count, kNow));
  EXPECT_EQ(results.at(views.key()).value, 8);
  EXPECT_EQ(results.at(clicks.key()),
            QueryResult::failed("LinkedIn answered 500: boom", MetricUnit::count, kNow));
  EXPECT_EQ(results.at(rate.key()),
            QueryResult::failed("LinkedIn answered 500: boom", MetricUnit::percent, kNow));

  struct Case {
    std::string name;
    FakeReply size;
    FakeReply followerReport;
    ExpectedError expected;
  };
  for (const Case& c : std::vector<Case>{{"refused without a count",
                                          FakeReply::json({{"elements", Json::array()}}),
                                          FakeReply::json({{"message", "expired"}}, 401),
                                          {{}, Kind::auth, "LinkedIn refused the credentials: expired"}},
                                         {"rate limited",
                                          FakeReply::json({{"firstDegreeSize", 5}}),
                                          FakeReply::rateLimited("30"),
                                          {{}, Kind::rateLimited, "LinkedIn is rate limiting requests.", 30}},
                                         {"count fails",
                                          FakeReply::text("x", 500),
                                          elements({}),
                                          {{}, Kind::provider, "LinkedIn answered 500."}}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    cache->setKV("linkedin:size:p-li", std::nullopt);
    cache->setKV("linkedin:followers:p-li", std::nullopt);
    fake().reply("GET", kLinkedInApi, kSize, c.size);
    fake().reply("GET", kLinkedInApi, kFollowerStats, c.followerReport);
    expectError(thrownError([&] { fetch({followers, gains}); }), c.expected);
  }

  fake().reset();
  cache->setKV("linkedin:size:p-li", std::nullopt);
  fake().reply("GET", kLinkedInApi, kSize, FakeReply::json(Json::object()));
  fake().reply("GET", kLinkedInApi, kFollowerStats, elements({gainDay(0, 4)}));
  results = fetch({followers, gains});
  EXPECT_EQ(results.at(followers.key()), QueryResult::failed(kUnoffered, MetricUnit::count, kNow));
  EXPECT_EQ(results.at(gains.key()).value, 4);
}

// Figures that overflow when added up, or that no page can have, fail their queries with a message
// rather than showing "ok" and no figure. The replies follow the report shapes of
// https://learn.microsoft.com/en-us/linkedin/marketing/community-management/organizations/share-statistics
// and .../follower-statistics (time-bound elements), with the figures changed.
TEST_F(LinkedInFetchTest, FiguresThatCannotBeTrueFailTheirQueries) {
  const std::string tooLarge = "LinkedIn sent figures too large to add up.";
  const std::string negative = "LinkedIn sent a negative count, which cannot be right.";
  struct Case {
    std::string name;
    std::string path;
    FakeReply reply;
    Query query;
    std::string message;
  };
  const Query impressions = query("impressions", QueryKind::total, "7d");
  const Query rate = query("engagement_rate", QueryKind::series, "7d");
  const Query followers = query("followers", QueryKind::total, "7d");
  for (const Case& c : std::vector<Case>{
           {"one day overflows", kShareStats,
            elements({shareDay(-1, 1e308, 0, 0, 0, 0), shareDay(-1, 1e308, 0, 0, 0, 0)}), impressions,
            tooLarge},
           {"the period overflows", kShareStats,
            elements({shareDay(-1, 1e308, 0, 0, 0, 0), shareDay(-2, 1e308, 0, 0, 0, 0)}), impressions,
            tooLarge},
           {"the engagements overflow", kShareStats, elements({shareDay(-1, 1, 1e308, 1e308, 0, 0)}), rate,
            tooLarge},
           {"a negative count", kShareStats, elements({shareDay(-1, 100, -5, 0, 0, 0)}), impressions,
            negative},
           {"the gains overflow", kFollowerStats, elements({gainDay(-1, -1e308), gainDay(-2, -1e308)}),
            followers, tooLarge},
           {"a negative follower count", kSize, FakeReply::json({{"firstDegreeSize", -3}}), followers,
            negative},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (const char* kind : {"shares", "followers", "size"})
      cache->setKV(std::string("linkedin:") + kind + ":p-li", std::nullopt);
    fake().replyAlways("GET", kLinkedInApi, kSize, FakeReply::json({{"firstDegreeSize", 100}}));
    fake().replyAlways("GET", kLinkedInApi, kFollowerStats, elements({}));
    fake().reply("GET", kLinkedInApi, c.path, c.reply);
    const QueryResult result = fetch({c.query}).at(c.query.key());
    EXPECT_EQ(result.status, "error");
    EXPECT_EQ(result.error, c.message);
  }
}

}  // namespace morvi::linkedin_test
