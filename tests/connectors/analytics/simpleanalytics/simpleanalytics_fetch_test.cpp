/*
 * Feeds batches of queries to the Simple Analytics connector and checks the requests they turn
 * into and the results read back. Queries of one range share a request whose field list joins what
 * they need; totals add a second request for the period just before, which fills previous. A query
 * in an unsupported shape gets an error in its own result, while a refused or malformed reply
 * throws and ends the whole fetch. Scripted replies for one path are used up in the order they
 * were added, so they have to follow the order of the requests.
 */
#include <gtest/gtest.h>

#include "connectors/analytics/simpleanalytics/simpleanalytics_connector.h"
#include "support/analytics_connector_test.h"

namespace morvi::simpleanalytics_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kSimpleAnalyticsHost = "simpleanalytics.com";
constexpr const char* kPath = "/example.com.json";
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

class SimpleAnalyticsFetchTest : public AnalyticsConnectorTest {
 protected:
  SimpleAnalyticsFetchTest()
      : AnalyticsConnectorTest("src-sa", Provider::simpleanalytics, {{"key", "sa_api_key_abc"}}, "site-1") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("example.com"), queries, at());
  }

  // Day offsets count from today and both ends are included, so -6 to 0 is the seven days of "7d".
  // The fields must come in with commas already written as %2C, because the text is compared as it
  // stands.
  static std::string statsQuery(const std::string& fields, int startOffset, int endOffset, int limit) {
    return "version=6&fields=" + fields + "&start=" + localKey(startOffset) + "&end=" + localKey(endOffset) +
           "&timezone=Europe%2FBerlin&limit=" + std::to_string(limit) + "&info=false";
  }

  SimpleAnalyticsConnector connector;
};

TEST_F(SimpleAnalyticsFetchTest, OneRequestPerRangePlusOneForTotals) {
  // Answers the current seven days with a mix of usable and unusable values: the text "40" is read
  // as a number, while the entry dated "yesterday" and the count "x" must not reach the series.
  fake().reply(
      "GET", kSimpleAnalyticsHost, kPath,
      FakeReply::json({{"pageviews", 120},
                       {"visitors", "40"},
                       {"histogram",
                        {{{"date", localKey(-1)}, {"pageviews", 10}, {"visitors", 4}},
                         {{"date", localKey(-3) + "T22:30:00.000Z"}, {"pageviews", 5}},  // 00:30 in Berlin
                         {{"date", "yesterday"}, {"pageviews", 99}},
                         {{"date", localKey(-4)}, {"pageviews", "x"}}}},
                       {"pages", {{{"value", ""}, {"pageviews", 7}}, {{"value", "/a"}, {"pageviews", 9}}}}}));
  // The earlier period reports visitors alone, which leaves the pageviews total without a previous
  // value rather than with 0.
  fake().reply("GET", kSimpleAnalyticsHost, kPath, FakeReply::json({{"visitors", 30}}));
  const Query visitors = query("visitors", QueryKind::total);
  const Query pageviews = query("pageviews", QueryKind::total);
  const Query views = query("pageviews", QueryKind::series);
  const Query people = query("visitors", QueryKind::series);
  const Query pages = query("pageviews", QueryKind::list, "7d", "pages");
  const auto results = fetch({visitors, pageviews, views, people, pages});

  EXPECT_EQ(
      results.at(visitors.key()),
      (QueryResult{
          .status = "ok", .value = 40, .previous = 30, .unit = MetricUnit::count, .asOf = afternoon()}));
  EXPECT_EQ(results.at(pageviews.key()).value, 120);
  EXPECT_FALSE(results.at(pageviews.key()).previous.has_value());
  EXPECT_EQ(results.at(views.key()).value, 15);
  EXPECT_EQ(results.at(views.key()).series->at(5).v, 10);
  EXPECT_EQ(results.at(views.key()).series->at(5).t, localDay(-1));
  // Index 6 is today, so index 5 is yesterday and index 4 the day before. The stamp of day -3 at
  // 22:30 UTC is already day -2 in Berlin, so its 5 views land at index 4, and 10 + 5 gives 15.
  EXPECT_EQ(results.at(views.key()).series->at(5).v + results.at(views.key()).series->at(4).v, 15);
  // Visitors per day are not added up into a value, since a person who came on two days would
  // count twice; pageviews can be added.
  EXPECT_FALSE(results.at(people.key()).value.has_value());
  EXPECT_EQ(results.at(people.key()).status, "ok");
  // Rows are ordered by value, highest first, whatever the reply order, and an empty page becomes
  // "(none)".
  EXPECT_EQ(results.at(pages.key()).rows,
            (std::vector<Row>{{.label = "/a", .value = 9}, {.label = "(none)", .value = 7}}));

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  // Five queries need four distinct fields, joined in alphabetical order. The previous period,
  // days -13 to -7, asks just for the two totals.
  EXPECT_EQ(sent[0].query, statsQuery("histogram%2Cpages%2Cpageviews%2Cvisitors", -6, 0, 50));
  EXPECT_EQ(sent[1].query, statsQuery("pageviews%2Cvisitors", -13, -7, 1));
  EXPECT_EQ(sent[0].header("api-key"), "sa_api_key_abc");
}

TEST_F(SimpleAnalyticsFetchTest, RangesGoInTextOrderWhateverTheBatchOrder) {
  // Compared as text, "28d" comes before "7d" and "7d" before "today", so both batches must send
  // the same sequence. A series needs no earlier period, hence three requests for three ranges.
  for (const std::vector<std::string>& ranges :
       {std::vector<std::string>{"7d", "28d", "today"}, std::vector<std::string>{"today", "28d", "7d"}}) {
    fake().reset();
    fake().replyAlways("GET", kSimpleAnalyticsHost, kPath, FakeReply::json(Json::object()));
    std::vector<Query> batch;
    for (const auto& range : ranges) batch.push_back(query("visitors", QueryKind::series, range));
    fetch(batch);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].query, statsQuery("histogram", -27, 0, 50));
    EXPECT_EQ(sent[1].query, statsQuery("histogram", -6, 0, 50));
    EXPECT_EQ(sent[2].query, statsQuery("histogram", 0, 0, 50));
  }
}

TEST_F(SimpleAnalyticsFetchTest, ListsLabelReferrersAndCountries) {
  // Of these 34 entries 12 rows remain. The values 100, 99 and 98 lead although they were added
  // late, then c29 down to c21 fill the other nine places.
  Json countries = Json::array();
  for (int i = 0; i < 30; ++i) countries.push_back({{"value", "c" + std::to_string(i)}, {"visitors", i}});
  countries.push_back({{"value", "de"}, {"visitors", 100}});
  countries.push_back({{"value", ""}, {"visitors", 99}});
  countries.push_back({{"value", "Atlantis"}, {"visitors", 98}});
  countries.push_back({{"value", "zz"}});
  fake().reply(
      "GET", kSimpleAnalyticsHost, kPath,
      FakeReply::json(
          {{"referrers", {{{"value", ""}, {"visitors", 5}}, {{"value", "news.example"}, {"visitors", 5}}}},
           {"countries", countries}}));
  const Query sources = query("visitors", QueryKind::list, "today", "sources");
  const Query places = query("visitors", QueryKind::list, "today", "countries");
  const auto results = fetch({sources, places, query("visitors", QueryKind::realtime, "today")});
  // What an empty value is called depends on the list: "Direct" for a referrer, "Unknown" for a
  // country. The code "de" turns into "Germany", while the unrecognised "Atlantis" stays as it is.
  EXPECT_EQ(results.at(sources.key()).rows,
            (std::vector<Row>{{.label = "Direct", .value = 5}, {.label = "news.example", .value = 5}}));
  const auto& rows = *results.at(places.key()).rows;
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0].label, "Germany");
  EXPECT_EQ(rows[1].label, "Unknown");
  EXPECT_EQ(rows[2].label, "Atlantis");
  EXPECT_EQ(results.at(query("visitors", QueryKind::realtime, "today").key()).error, kUnoffered);
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].query, statsQuery("countries%2Creferrers", 0, 0, 50));
}

TEST_F(SimpleAnalyticsFetchTest, FailuresAndMissingParts) {
  const auto onlyLive = fetch({query("visitors", QueryKind::realtime)});
  EXPECT_EQ(onlyLive.begin()->second.error, kUnoffered);
  EXPECT_TRUE(fake().requests().empty());

  FetchContext noKey = at();
  noKey.secrets.clear();
  // The key is required even for an empty batch, so a missing one throws although there is nothing
  // to fetch.
  const MorviError missing = thrownError([&] { connector.fetch(project("example.com"), {}, noKey); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Simple Analytics key is missing.");

  // The first reply is for today, the second for the period before. A null total counts as 0 in
  // the current period, but a missing one leaves previous unset.
  fake().reply("GET", kSimpleAnalyticsHost, kPath, FakeReply::json({{"visitors", nullptr}}));
  fake().reply("GET", kSimpleAnalyticsHost, kPath, FakeReply::json(Json::object()));
  const Query total = query("visitors", QueryKind::total, "today");
  const QueryResult zero = fetch({total}).at(total.key());
  EXPECT_EQ(zero.status, "ok");
  EXPECT_EQ(zero.value, 0);
  EXPECT_FALSE(zero.previous.has_value());

  struct Case {
    FakeReply reply;
    Kind kind;
    std::string message;
  };
  // A single bad histogram entry is skipped, as the first test shows, but a part of the wrong type
  // is an error: here histogram is an object instead of an array, and visitors an array instead of
  // a number.
  const std::vector<Case> cases{
      {FakeReply::json({{"message", "Bad key sa_api_key_abc"}}, 401), Kind::auth,
       "Simple Analytics refused the credentials: Bad key sa_api_key_abc"},
      {FakeReply::rateLimited("9"), Kind::rateLimited, "Simple Analytics is rate limiting requests."},
      {FakeReply::json({{"histogram", {{"date", 1}}}}), Kind::provider,
       "The provider sent an unexpected reply."},
      {FakeReply::json({{"visitors", {1, 2}}}), Kind::provider, "The provider sent an unexpected reply."},
      {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kSimpleAnalyticsHost, kPath,
                 FakeReply::json(Json::object()));              // "28d", answered first
    fake().reply("GET", kSimpleAnalyticsHost, kPath, c.reply);  // "7d"
    fake().replyAlways("GET", kSimpleAnalyticsHost, kPath, FakeReply::json(Json::object()));
    const MorviError error = thrownError([&] {
      // The series and the total of "7d" put histogram and visitors into one request, so either
      // malformed part is one that was asked for. The good "28d" reply does not save the batch.
      fetch({query("visitors", QueryKind::series, "7d"), query("visitors", QueryKind::total, "7d"),
             query("visitors", QueryKind::series, "28d")});
    });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
  }
}

}  // namespace morvi::simpleanalytics_test
