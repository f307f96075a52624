/*
 * Checks how a batch of AdSense queries becomes report requests and how the replies become
 * results. Totals and series share one report by day, while a list asks for a report of its own by
 * site or country. The fake provider hands out queued replies in order, so the order of the
 * queries in a batch decides which reply they get. The reported currency is kept in the cache
 * between fetches, and results are looked up by the key of their query.
 */
#include <gtest/gtest.h>

#include "connectors/ads/adsense/adsense_fixture.h"
#include "core/support/http.h"

namespace morvi::adsense_test {

using namespace morvi::test;

// This text is the error of a single result, so a query that cannot be answered leaves the rest of
// its batch alone.
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

// The date items of a report from day T + fromOffset through day T + toOffset.
std::string dates(int fromOffset, int toOffset = 0) {
  // The items come from the connector's own dateParams, so comparisons built on this text check
  // which days are asked for. The spelling of the items is checked by the tests that write the
  // whole query out.
  std::string text;
  for (const auto& [name, value] :
       adsense::dateParams("startDate", adsCalendar().day(fromOffset), adsCalendar().zone())) {
    text += "&" + name + "=" + value;
  }
  for (const auto& [name, value] :
       adsense::dateParams("endDate", adsCalendar().day(toOffset), adsCalendar().zone())) {
    text += "&" + name + "=" + value;
  }
  return "dateRange=CUSTOM" + text;
}

// %2B is an encoded plus sign, which asks for ascending dates. A bare plus could be read as a
// space in a query string.
constexpr const char* kDailyItems =
    "&dimensions=DATE&metrics=ESTIMATED_EARNINGS&metrics=PAGE_VIEWS&metrics=IMPRESSIONS&metrics=CLICKS&"
    "orderBy=%2BDATE";

// The report starts twice the longest range before day T, so that previous windows are covered
// too. One-day ranges start at T - 2, which yesterday needs for its comparison with the day
// before, and 90d starts at T - 180. The short query in the second batch adds no request.
TEST_F(AdSenseTest, DailyReportCoversTwiceTheLongestRange) {
  fake().replyAlways("GET", kAdSenseHost, kReportPath, dailyReply({}));
  fetch({query("earnings", QueryKind::total, "today"), query("clicks", QueryKind::total, "yesterday")});
  fetch({query("earnings", QueryKind::total, "7d"), query("rpm", QueryKind::series, "90d")});
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query,
            "dateRange=CUSTOM&startDate.year=2026&startDate.month=3&startDate.day=8&endDate.year=2026&"
            "endDate.month=3&endDate.day=10" +
                std::string(kDailyItems));
  EXPECT_EQ(sent[1].query, dates(-180) + kDailyItems);
  EXPECT_EQ(sent[1].header("authorization"), "Bearer ya29.sense");
}

TEST_F(AdSenseTest, DayRowsAnswerWithRatesAndTheEstimatedNote) {
  // Rows whose first cell is not a full date are skipped. Had "2026-3-9" been read as yesterday,
  // the earnings before today would be 101.5 and not 1.5.
  fake().reply("GET", kAdSenseHost, kReportPath,
               dailyReply({{adsCalendar().key(0), "2.50", "1000", "3000", "12"},
                           {adsCalendar().key(-1), "1.5", "500", "x", "5"},
                           {adsCalendar().key(-2), "9", "0", "0", "0"},
                           {"2026-3-9", "100", "100", "100", "100"},
                           {"TOTAL", "100"},
                           {}},
                          "USD"));
  const Query earnings = query("earnings", QueryKind::total, "today");
  const Query rpm = query("rpm", QueryKind::series, "today");
  const Query ctr = query("ctr", QueryKind::total, "yesterday");
  const Query impressions = query("impressions", QueryKind::total, "yesterday");
  const auto results = fetch({earnings, rpm, ctr, impressions});

  EXPECT_EQ(results.at(earnings.key()).value, 2.5);
  EXPECT_EQ(results.at(earnings.key()).previous, 1.5);
  EXPECT_EQ(results.at(earnings.key()).currency, "USD");
  EXPECT_EQ(results.at(earnings.key()).note, "estimated");
  // Earnings of 2.5 on 1000 page views make 2.5 per thousand.
  EXPECT_EQ(results.at(rpm.key()).value, 2.5);
  EXPECT_EQ(results.at(rpm.key()).currency, "USD");
  // Yesterday had 5 clicks on 500 page views. Dividing by impressions would not work here, as that
  // cell is unreadable and counts as 0.
  EXPECT_EQ(results.at(ctr.key()).value, 1) << "clicks per 100 page views";
  EXPECT_EQ(results.at(ctr.key()).previous, 0) << "no page views the day before";
  EXPECT_FALSE(results.at(ctr.key()).currency.has_value());
  EXPECT_EQ(results.at(impressions.key()).value, 0) << "a cell that is not a number adds 0";
  EXPECT_EQ(cache->kv(kCurrencyKey), "USD");
}

// Columns are found by their header and not by the order they were requested in. The second row
// ends early, so it adds its 6 clicks to the 4 of day T but no page views.
TEST_F(AdSenseTest, MissingColumnsAddNothing) {
  fake().reply("GET", kAdSenseHost, kReportPath,
               reportReply({"DATE", "CLICKS", "PAGE_VIEWS"},
                           {{adsCalendar().key(0), "4", "200"}, {adsCalendar().key(-1), "6"}}));
  const Query earnings = query("earnings", QueryKind::total, "7d");
  const Query clicks = query("clicks", QueryKind::series, "7d");
  const Query views = query("page_views", QueryKind::total, "7d");
  const auto results = fetch({earnings, clicks, views});
  EXPECT_EQ(results.at(earnings.key()).value, 0);
  EXPECT_FALSE(results.at(earnings.key()).currency.has_value()) << "no currency cached or reported";
  EXPECT_EQ(results.at(clicks.key()).value, 10);
  EXPECT_EQ(results.at(views.key()).value, 200);
  EXPECT_FALSE(cache->kv(kCurrencyKey).has_value());
}

TEST_F(AdSenseTest, TheLastReportedCurrencyIsKept) {
  // The cache starts with another currency to show that a reported one replaces it. The list's own
  // report names none, so its EUR comes from the daily report of the same fetch.
  cache->setKV(kCurrencyKey, "USD");
  fake().reply("GET", kAdSenseHost, kReportPath,
               dailyReply({{adsCalendar().key(0), "1", "1", "1", "1"}}, "EUR"));
  fake().reply("GET", kAdSenseHost, kReportPath,
               reportReply({"COUNTRY_NAME", "ESTIMATED_EARNINGS"}, {{"France", "3"}}));
  const Query earnings = query("earnings", QueryKind::total, "7d");
  const Query countries = query("earnings", QueryKind::list, "7d", "countries");
  auto results = fetch({earnings, countries});
  EXPECT_EQ(results.at(earnings.key()).currency, "EUR");
  EXPECT_EQ(results.at(countries.key()).currency, "EUR");
  EXPECT_EQ(results.at(countries.key()).unit, MetricUnit::currency);
  EXPECT_EQ(cache->kv(kCurrencyKey), "EUR");

  fake().reset();
  fake().reply("GET", kAdSenseHost, kReportPath, dailyReply({}));
  results = fetch({earnings});
  EXPECT_EQ(results.at(earnings.key()).currency, "EUR") << "a report without a currency keeps the cached one";
}

TEST_F(AdSenseTest, ListsAskForTheirDimensionAndDropEmptyRows) {
  fake().reply(
      "GET", kAdSenseHost, kReportPath,
      reportReply(
          {"DOMAIN_NAME", "PAGE_VIEWS"},
          {{"a.com", "900"}, {"", "40"}, {"b.com", "0"}, {"c.com", "many"}, {"d.com"}, {"e.com", "nan"}}));
  fake().reply("GET", kAdSenseHost, kReportPath, reportReply({"COUNTRY_NAME", "CLICKS"}, {{"Peru", "0"}}));
  const Query sites = query("page_views", QueryKind::list, "7d", "sites");
  const Query countries = query("clicks", QueryKind::list, "today", "countries");
  // These are refused for different reasons: rates cannot be listed, a list needs a known
  // breakdown, realtime and limit are not served, and reach is not a metric here.
  const std::vector<Query> unoffered{
      query("rpm", QueryKind::list, "7d", "sites"),  query("ctr", QueryKind::list, "7d", "countries"),
      query("clicks", QueryKind::list, "7d"),        query("clicks", QueryKind::list, "7d", "campaigns"),
      query("clicks", QueryKind::realtime, "today"), query("clicks", QueryKind::limit, "today"),
      query("reach", QueryKind::total, "7d")};
  std::vector<Query> batch = unoffered;
  // The two valid lists are placed among the refused queries to show that a refusal neither stops
  // the batch nor costs a request. With no valid total or series, the daily report is not
  // requested either.
  batch.insert(batch.begin() + 1, sites);
  batch.push_back(countries);
  const auto results = fetch(batch);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query,
            dates(-6) + "&dimensions=DOMAIN_NAME&metrics=PAGE_VIEWS&orderBy=-PAGE_VIEWS&limit=12");
  EXPECT_EQ(sent[1].query, dates(0) + "&dimensions=COUNTRY_NAME&metrics=CLICKS&orderBy=-CLICKS&limit=12");
  // A row without a label is kept as Unknown because it has a value. Rows with zero, text, a
  // missing cell or "nan" are dropped, the last because it could parse as a number without being a
  // usable one.
  EXPECT_EQ(results.at(sites.key()).rows,
            (std::vector<Row>{{.label = "a.com", .value = 900}, {.label = "Unknown", .value = 40}}));
  EXPECT_EQ(results.at(sites.key()).unit, MetricUnit::count);
  EXPECT_FALSE(results.at(sites.key()).note.has_value());
  // The single row had the value 0, so the list is present but holds no rows.
  EXPECT_EQ(results.at(countries.key()).status, "empty");
  EXPECT_TRUE(results.at(countries.key()).rows->empty());
  for (const Query& q : unoffered) EXPECT_EQ(results.at(q.key()).error, kUnoffered) << q.key();
}

// A server error on one list becomes that result's error and the next list is still fetched. A
// rate limit ends the whole fetch and carries its waiting time of 60 along, since further requests
// would meet the same limit.
TEST_F(AdSenseTest, ListFailuresStayWithTheirListUnlessTheyAreLimits) {
  const Query sites = query("earnings", QueryKind::list, "7d", "sites");
  const Query countries = query("earnings", QueryKind::list, "28d", "countries");
  fake().reply("GET", kAdSenseHost, kReportPath, FakeReply::text("down", 503));
  fake().reply("GET", kAdSenseHost, kReportPath,
               reportReply({"COUNTRY_NAME", "ESTIMATED_EARNINGS"}, {{"Chile", "2"}}));
  const auto results = fetch({sites, countries});
  EXPECT_EQ(results.at(sites.key()).error, "AdSense answered 503.");
  EXPECT_EQ(results.at(countries.key()).status, "ok");

  fake().reset();
  fake().reply("GET", kAdSenseHost, kReportPath, FakeReply::rateLimited("60"));
  expectError(thrownError([&] {
                fetch({sites, countries});
              }),
              {{}, MorviError::Kind::rateLimited, "AdSense is rate limiting requests.", 60});

  // A failed daily report ends the fetch whatever the error. The single recorded request shows
  // that the list was not asked for afterwards.
  fake().reset();
  fake().reply("GET", kAdSenseHost, kReportPath, FakeReply::text("down", 500));
  expectError(thrownError([&] {
                fetch({query("clicks", QueryKind::total, "7d"), sites});
              }),
              {{}, MorviError::Kind::provider, "AdSense answered 500.", std::nullopt});
  EXPECT_EQ(fake().requests().size(), 1u);
}

// The sign-in is checked before the queries are looked at, so an empty batch without secrets fails
// although it would send nothing.
TEST_F(AdSenseTest, EmptyBatchesStillNeedTheSignIn) {
  EXPECT_TRUE(fetch({}).empty());
  EXPECT_TRUE(fake().requests().empty());
  FetchContext signedOut = context();
  signedOut.secrets.clear();
  expectError(thrownError([&] { connector.fetch(account("pub-42"), {}, signedOut); }),
              {{}, MorviError::Kind::auth, "Google needs you to sign in again.", std::nullopt});
}

TEST_F(AdSenseTest, WithoutAZoneDaysAreTheComputers) {
  fake().replyAlways("GET", kAdSenseHost, kReportPath, dailyReply({}));
  const double lateInNewYork =
      adsCalendar().day(0) + 21 * 3600;  // already day T + 1 in UTC, the computer's zone
  // At 21:00 in New York it is 01:00 UTC on March 11. A missing or unknown zone therefore ends the
  // report on the 11th, while the account's own zone in the third fetch still ends it on the 10th.
  fetch({query("clicks", QueryKind::total, "today")}, lateInNewYork, {});
  fetch({query("clicks", QueryKind::total, "today")}, lateInNewYork, {{"timeZone", "Not/AZone"}});
  fetch({query("clicks", QueryKind::total, "today")}, lateInNewYork);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(sent[0].query.find("endDate.day=11"), std::string::npos) << sent[0].query;
  EXPECT_NE(sent[1].query.find("endDate.day=11"), std::string::npos) << sent[1].query;
  EXPECT_NE(sent[2].query.find("endDate.day=10"), std::string::npos) << sent[2].query;
}

}  // namespace morvi::adsense_test
