#include "connectors/ops/cloudflare/cloudflare_graphql.h"

#include <gtest/gtest.h>

#include "connectors/ops/cloudflare/cloudflare_api.h"
#include "connectors/ops/cloudflare/cloudflare_days.h"
#include "connectors/ops/cloudflare/cloudflare_test_replies.h"
#include "connectors/ops/ops_connector_test.h"

namespace morvi::cloudflare_test {

using namespace morvi::test;

using Kind = MorviError::Kind;
using Day = cloudflare::Day;

class CloudflareGraphQLTest : public OpsConnectorTest {
 protected:
  CloudflareGraphQLTest() : OpsConnectorTest("src-cf", Provider::cloudflare, {{"token", "cf-token"}}, "p") {}

  static void script(const FakeReply& reply) { fake().reply("POST", kCloudflareHost, kGraphQL, reply); }

  static cloudflare::Span span(int64_t chunkDays, bool countries = false) {
    return {.token = "cf-token",
            .zoneTag = kZoneTag,
            .last = utcCalendar().day(0),
            .chunkDays = chunkDays,
            .countries = countries};
  }
};

TEST_F(CloudflareGraphQLTest, FailuresHaveTheirOwnMessages) {
  struct Case {
    FakeReply reply;
    Kind kind;
    std::string message;
    std::optional<double> retryAfter;
  };
  FakeReply dated = FakeReply::rateLimited("Wed, 21 Oct 2026 07:28:00 GMT");
  FakeReply bare = FakeReply::json(Json::object(), 429);
  const std::string refused = "Cloudflare refused the token. It needs Zone, Analytics, Read for this zone.";
  // Cloudflare's error envelope (https://developers.cloudflare.com/fundamentals/api/troubleshooting/,
  // code 10000), trimmed.
  const Json authentication{{"success", false},
                            {"errors", Json::array({{{"code", 10000}, {"message", "Authentication error"}}})},
                            {"messages", Json::array()},
                            {"result", nullptr}};
  const Case cases[] = {
      {FakeReply::json(authentication, 403), Kind::auth,
       "Cloudflare refused the token: Authentication error. It needs Zone, Analytics, Read for this zone.",
       std::nullopt},
      {FakeReply::text("denied", 403), Kind::auth, refused, std::nullopt},
      {FakeReply::rateLimited("120"), Kind::rateLimited, "Cloudflare is rate limiting requests.", 120},
      {dated, Kind::rateLimited, "Cloudflare is rate limiting requests.", 300},
      {bare, Kind::rateLimited, "Cloudflare is rate limiting requests.", 300},
      {FakeReply::json(messagesReply("down"), 502), Kind::provider, "Cloudflare answered 502: down",
       std::nullopt},
      {FakeReply::text("<html>", 400), Kind::provider, "Cloudflare answered 400.", std::nullopt},
  };
  for (const Case& c : cases) {
    fake().reset();
    script(c.reply);
    expectError(thrownError([] { cloudflare::graphql("cf-token", "{ q }"); }),
                {{}, c.kind, c.message, c.retryAfter});
  }

  fake().reset();
  script(FakeReply::json(messagesReply("bad query"), 400));
  script(FakeReply::text("not json"));
  const auto withMessages = cloudflare::graphql("cf-token", "{ q }");
  EXPECT_EQ(withMessages.errors, (std::vector<std::string>{"bad query"}));
  EXPECT_EQ(withMessages.zone, std::nullopt);
  const auto odd = cloudflare::graphql("cf-token", "{ q }");
  EXPECT_TRUE(odd.errors.empty());
  EXPECT_EQ(odd.zone, std::nullopt);
  const auto sent = fake().requests();
  EXPECT_EQ(sent[0].json(), (Json{{"query", "{ q }"}, {"variables", Json::object()}}));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer cf-token");
}

TEST_F(CloudflareGraphQLTest, RateLimitMessagesOfASuccessWaitAsTheyAsk) {
  // The rate-limit messages of https://developers.cloudflare.com/analytics/graphql-api/errors/, in
  // the error shape of the same page, answered with status 200.
  const struct {
    const char* message;
    double wait;
  } cases[] = {{"rate limiter budget depleted, try again after 5 minutes", 300},
               {"quota exceeded, please repeat your request in the next minute", 60},
               {"limit reached, please try reduced time period", 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fake().reset();
    script(FakeReply::json(
        {{"data", nullptr},
         {"errors", Json::array({{{"message", c.message},
                                  {"path", {"viewer", "zones", "0", "httpRequests1dGroups"}},
                                  {"extensions", {{"timestamp", "2026-05-15T11:27:19.195060142Z"}}}}})}}));
    expectError(thrownError([] { cloudflare::graphql("cf-token", "{ q }"); }),
                {{}, Kind::rateLimited, "Cloudflare is rate limiting requests.", c.wait});
  }
}

// A message is read for its wait only at its start: what a hostile message holds further on (a
// wait, or a run of digits that once took minutes to scan) changes nothing.
TEST_F(CloudflareGraphQLTest, ARateLimitMessageIsReadOnlyAtItsStart) {
  const struct {
    std::string message;
    double wait;
  } cases[] = {{"rate limit exceeded, try again in 2 minutes", 120},
               {"rate limit exceeded" + std::string(400, ' ') + "try again in 2 minutes", 300},
               {"rate limit " + std::string(100'000, '7') + " seconds", 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 60));
    fake().reset();
    script(FakeReply::json({{"data", nullptr}, {"errors", Json::array({{{"message", c.message}}})}}));
    expectError(thrownError([] { cloudflare::graphql("cf-token", "{ q }"); }),
                {{}, Kind::rateLimited, "Cloudflare is rate limiting requests.", c.wait});
  }
}

// A failed reply is never built into a tree: one far heavier than any reply may parse still gives
// its first messages.
TEST_F(CloudflareGraphQLTest, AFailedReplyTooHeavyToParseGivesItsFirstMessages) {
  std::string padding = ",{}";
  while (padding.size() < 3 * JsonCodec::kMaxWeight / 2) padding += padding;
  const std::string body = R"({"data":null,"errors":[{"message":"bad query"},{"message":"x"})" + padding + "]}";
  ASSERT_FALSE(JsonCodec::parse(body).has_value());
  script(FakeReply::text(body, 400));
  EXPECT_EQ(cloudflare::graphql("cf-token", "{ q }").errors, (std::vector<std::string>{"bad query", "x"}));
}

TEST_F(CloudflareGraphQLTest, LoadAsksChunkByChunkOldestFirst) {
  for (int i = 0; i < 3; ++i) script(FakeReply::json(trafficReply({trafficRow(-9 + 4 * i, 100)})));
  const cloudflare::Loaded loaded = cloudflare::load(span(4), utcCalendar().day(-9));
  EXPECT_TRUE(loaded.errors.empty());
  EXPECT_EQ(loaded.days.size(), 3u);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(
      sent[0].json()["query"],
      "{ viewer { zones(filter: {zoneTag: \"" + std::string(kZoneTag) +
          "\"}) { httpRequests1dGroups(limit: 4, orderBy: [date_ASC], filter: {date_geq: \"" +
          utcCalendar().key(-9) + "\", date_leq: \"" + utcCalendar().key(-6) +
          "\"}) { dimensions { date } sum { requests pageViews cachedRequests bytes threats } uniq { uniques "
          "} } } } }");
  EXPECT_NE(sent[1].json()["query"].get<std::string>().find("date_geq: \"" + utcCalendar().key(-5) +
                                                            "\", date_leq: \"" + utcCalendar().key(-2)),
            std::string::npos);
  EXPECT_NE(sent[2].json()["query"].get<std::string>().find("date_geq: \"" + utcCalendar().key(-1) +
                                                            "\", date_leq: \"" + utcCalendar().key(0)),
            std::string::npos);
  const std::string withCountries =
      cloudflare::chunkQuery(span(4, true), utcCalendar().day(-1), utcCalendar().day(0));
  EXPECT_NE(withCountries.find("threats countryMap { clientCountryName requests threats bytes } } uniq"),
            std::string::npos);

  fake().reset();
  EXPECT_TRUE(cloudflare::load(span(4), utcCalendar().day(1)).days.empty());
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(CloudflareGraphQLTest, LoadStopsAtTheFirstMessages) {
  script(FakeReply::json(trafficReply({trafficRow(-9, 100)})));
  script(FakeReply::json(messagesReply("cannot request data older than 8 days")));
  const cloudflare::Loaded loaded = cloudflare::load(span(4), utcCalendar().day(-9));
  EXPECT_EQ(loaded.errors, (std::vector<std::string>{"cannot request data older than 8 days"}));
  EXPECT_EQ(loaded.days.size(), 1u);
  EXPECT_EQ(fake().requests().size(), 2u);

  fake().reset();
  script(FakeReply::json({{"data", {{"viewer", {{"zones", Json::array()}}}}}}));
  script(FakeReply::json(trafficReply({trafficRow(-5, 1)})));
  script(FakeReply::json(trafficReply(Json::array())));
  EXPECT_EQ(cloudflare::load(span(4), utcCalendar().day(-9)).days.size(), 1u);
}

TEST_F(CloudflareGraphQLTest, RowsAreReadLooselyAndTheLaterWins) {
  Json rows = Json::array();
  rows.push_back({{"dimensions", {{"date", utcCalendar().key(-1)}}},
                  {"sum",
                   {{"requests", "200"},
                    {"cachedRequests", 50},
                    {"bytes", "lots"},
                    {"threats", true},
                    {"countryMap",
                     {{{"clientCountryName", "DE"}, {"requests", 5}, {"threats", "1"}, {"bytes", 9}},
                      {{"clientCountryName", "DE"}, {"requests", 7}},
                      {{"clientCountryName", 3}, {"requests", 7}}}}}}});
  rows.push_back({{"dimensions", {{"date", utcCalendar().key(-2)}}}, {"sum", {{"requests", 1}}}});
  rows.push_back({{"dimensions", {{"date", utcCalendar().key(-2)}}},
                  {"sum", {{"requests", 2}}},
                  {"uniq", {{"uniques", 4}}}});
  rows.push_back({{"dimensions", {{"date", 20260301}}}, {"sum", {{"requests", 1}}}});
  rows.push_back({{"sum", {{"requests", 1}}}});
  rows.push_back({{"dimensions", {{"date", utcCalendar().key(-3)}}}});
  script(FakeReply::json(trafficReply(rows)));
  const cloudflare::Loaded loaded = cloudflare::load(span(7, true), utcCalendar().day(-6));
  ASSERT_EQ(loaded.days.size(), 2u);
  EXPECT_EQ(loaded.days.at(utcCalendar().key(-1)),
            (Day{.requests = 200, .cached = 50, .countries = {{"DE", {7, 0, 0}}}}));
  EXPECT_EQ(loaded.days.at(utcCalendar().key(-2)), (Day{.requests = 2, .uniques = 4}));

  const std::vector<Day> week = cloudflare::slice(loaded.days, utcCalendar().day(-6), 7);
  EXPECT_EQ(week.size(), 2u);
  EXPECT_EQ(week[0].requests, 2);
  EXPECT_TRUE(cloudflare::slice(loaded.days, utcCalendar().day(-6), 0).empty());
  EXPECT_EQ(cloudflare::value("cache_ratio", week), 50.0 / 202 * 100);
  EXPECT_EQ(cloudflare::value("cache_ratio", {Day{.requests = 200, .cached = 50}}), 25);
  EXPECT_EQ(cloudflare::value("cache_ratio", {Day{.cached = 5}}), 0);
  EXPECT_EQ(cloudflare::value("visitors", week), 4);
  EXPECT_EQ(cloudflare::value("requests", {}), 0);
}

TEST_F(CloudflareGraphQLTest, LimitMessages) {
  EXPECT_TRUE(cloudflare::isLimit({"x", "query: cannot request data older than 2678400s"}));
  EXPECT_TRUE(cloudflare::isLimit({"the time range is too large for this plan"}));
  EXPECT_FALSE(cloudflare::isLimit({"Older than allowed"}));
  EXPECT_FALSE(cloudflare::isLimit({}));
}

}  // namespace morvi::cloudflare_test
