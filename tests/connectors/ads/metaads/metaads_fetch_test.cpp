/*
 * Runs whole fetches against scripted insights replies and checks both the answers and the
 * requests behind them. Totals and series share one read of daily rows, reach totals over several
 * days need a further read per range, and campaign lists are read one query at a time. A wait
 * announced by Meta ends further reading and is stored in the cache, where the next fetch finds it
 * before making a request. That stored pause outlives fake().reset(), so tests that go on after a
 * wait clear the key metaads.pause.src_meta01 or move the clock past it. Replies are handed out in
 * the order they are queued, which therefore has to match the connector's order of reads.
 */
#include <gtest/gtest.h>

#include "connectors/ads/metaads/metaads_fixture.h"
#include "core/engine/answer_check.h"
#include "core/support/http.h"
#include "core/support/numbers.h"

namespace morvi::metaads_test {

using namespace morvi::test;

constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
// The error of a single query whose read was skipped because of a wait; the other answers of the
// same fetch stay valid.
constexpr const char* kPaused = "Meta is close to its rate limit. This comes back on a later refresh.";
// In contrast to kPaused, this message belongs to an exception that ends the whole fetch.
constexpr const char* kSlowDown = "Meta asked Morvilane to slow down.";
// A note, not an error: the figure is shown, but rests on the days that did arrive.
constexpr const char* kPartDays =
    "Meta is close to its rate limit: some days were not read yet. They come back on a later refresh.";

std::string encoded(const std::string& text) {
  return HTTP::encode(text);
}

// The expected query of a day read from the given offset through today. time_increment=1 asks for
// one row a day. The text is compared whole, so the items must stay in the order in which the
// connector sends them.
std::string dayItems(int fromOffset) {
  return "level=account&fields=spend%2Cimpressions%2Cclicks%2Creach%2Cactions%2Caccount_currency&time_"
         "range=" +
         encoded(
             metaads::timeRange(adsCalendar().day(fromOffset), adsCalendar().day(0), adsCalendar().zone())) +
         "&time_increment=1&limit=100&access_token=" + kMetaToken;
}

// One day read has to serve every total and series of a fetch along with their comparison periods,
// so the longest range asked for sets its start.
TEST_F(MetaAdsTest, DayReadCoversTwiceTheLongestRange) {
  fake().replyAlways("GET", kGraphHost, kInsightsPath, FakeReply::json(page(Json::array())));
  // Yesterday is compared with the day before, so the read starts at offset -2. With 90d in the
  // next fetch it starts at -180, which also covers the 7d total.
  fetch({query("spend", QueryKind::total, "today"), query("clicks", QueryKind::series, "yesterday")});
  fetch({query("spend", QueryKind::total, "7d"), query("clicks", QueryKind::series, "90d")});
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(
      sent[0].query,
      "level=account&fields=spend%2Cimpressions%2Cclicks%2Creach%2Cactions%2Caccount_currency&time_range="
      "%7B%22since%22%3A%222026-03-08%22%2C%22until%22%3A%222026-03-10%22%7D&time_increment=1&limit=100&"
      "access_token=" +
          std::string(kMetaToken));
  EXPECT_EQ(sent[1].query, dayItems(-180));
}

// Several shapes answered from the same two pages of day rows, with numbers chosen so that the
// current and the previous week differ.
TEST_F(MetaAdsTest, DayRowsAnswerTotalsSeriesAndRates) {
  Json rows = Json::array();
  // Fourteen days: offsets -6 to 0 are the current 7d with 4 clicks a day, -13 to -7 the previous
  // one with 2.
  for (int offset = -13; offset <= 0; ++offset) {
    Json row = dayRow(offset, 2.5, 100, offset >= -6 ? 4 : 2, 50);
    // One purchase and one lead a day, one value as text and one as a number, make 2 conversions a
    // day.
    row["actions"] = {{{"action_type", "omni_purchase"}, {"value", "1"}},
                      {{"action_type", "lead"}, {"value", 1}}};
    rows.push_back(row);
  }
  // Index 13 is today. The currency set on this one row is the one the spend and cpc answers must
  // carry.
  rows[13]["account_currency"] = "EUR";
  rows.push_back({{"spend", 1000}});  // no day: skipped whole
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page(rows, "more")));
  // A second row for today, which is added to the first. "0.5" sent as text counts, and the
  // unreadable impressions "x" count as 0, so the week stays at 700 impressions.
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page({dayRow(0, "0.5", "x", 0, 0)})));

  const Query spend = query("spend", QueryKind::total, "7d");
  const Query ctr = query("ctr", QueryKind::total, "7d");
  const Query cpc = query("cpc", QueryKind::series, "7d");
  const Query conversions = query("conversions", QueryKind::total, "yesterday");
  const Query reachSeries = query("reach", QueryKind::series, "7d");
  const Query reachYesterday = query("reach", QueryKind::total, "yesterday");
  const Query impressions = query("impressions", QueryKind::total, "7d", "campaigns");
  const auto results = fetch({spend, ctr, cpc, conversions, reachSeries, reachYesterday, impressions});

  EXPECT_EQ(fake().requests().size(), 2u) << "yesterday's reach comes from the day rows";
  EXPECT_DOUBLE_EQ(*results.at(spend.key()).value, 7 * 2.5 + 0.5);
  EXPECT_DOUBLE_EQ(*results.at(spend.key()).previous, 7 * 2.5);
  EXPECT_EQ(results.at(spend.key()).currency, "EUR");
  EXPECT_EQ(results.at(spend.key()).asOf, adsCalendar().at(0, 15));
  // The rate is taken from the sums of the period: 7 * 4 clicks over 7 * 100 impressions is 4
  // percent, and 14 over 700 before that is 2 percent.
  EXPECT_DOUBLE_EQ(*results.at(ctr.key()).value, 28.0 / 700 * 100);
  EXPECT_DOUBLE_EQ(*results.at(ctr.key()).previous, 14.0 / 700 * 100);
  EXPECT_FALSE(results.at(ctr.key()).currency.has_value());
  // Today's spend from both rows, 2.5 + 0.5, over 4 clicks.
  EXPECT_DOUBLE_EQ(results.at(cpc.key()).series->back().v, 3.0 / 4);
  EXPECT_EQ(results.at(cpc.key()).currency, "EUR");
  EXPECT_EQ(results.at(conversions.key()).value, 2);
  EXPECT_EQ(results.at(conversions.key()).previous, 2);
  const QueryResult& reach = results.at(reachSeries.key());
  EXPECT_EQ(reach.status, "ok");
  // Reach counts people, and the same person can be reached on several days. Daily figures
  // therefore can't be added up, and the series comes without a total.
  EXPECT_FALSE(reach.value.has_value());
  ASSERT_EQ(reach.series->size(), 7u);
  EXPECT_EQ(reach.series->front().v, 50);
  // For a range of one day the day row already holds the right reach, so no further request is
  // needed. The comparison is the row of the day before.
  EXPECT_EQ(results.at(reachYesterday.key()).value, 50);
  EXPECT_EQ(results.at(reachYesterday.key()).previous, 50);
  EXPECT_EQ(results.at(impressions.key()).value, 700) << "the dimension of a total is not looked at";
}

// Meta's "clicks" are all clicks, several of which can follow one impression: the click rate is
// one count over the other and shows as it is.
TEST_F(MetaAdsTest, AClickRatePastAHundredIsShownAsMetaCountsIt) {
  // An insights reply of https://developers.facebook.com/docs/marketing-api/insights (trimmed),
  // one row a day.
  Json reply = Json::parse(R"({"data": [{"account_currency": "USD", "clicks": "4", "impressions": "3",
    "reach": "3", "spend": "0.42", "date_start": "", "date_stop": ""}],
    "paging": {"cursors": {"before": "MAZDZD", "after": "MAZDZD"}}})");
  // The sample leaves both dates empty. They are set to the test calendar's today so that the row
  // falls inside both ranges asked below.
  reply["data"][0]["date_start"] = reply["data"][0]["date_stop"] = adsCalendar().key(0);
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(reply));
  const Query today = query("ctr", QueryKind::total, "today");
  const Query week = query("ctr", QueryKind::series, "7d");
  const auto results = fetch({today, week});
  // 4 clicks over 3 impressions is 133.33 percent.
  EXPECT_NEAR(results.at(today.key()).value.value_or(0), 133.33, 0.01);
  EXPECT_NEAR(results.at(week.key()).series->back().v, 133.33, 0.01);
  for (const Query& asked : {today, week}) {
    const QueryResult& answer = results.at(asked.key());
    // The engine's check of answers must return this one unchanged: a percentage above 100 is
    // neither cut nor refused.
    EXPECT_EQ(AnswerCheck::checked(answer, connector.info(), "ctr"), answer) << asked.key();
  }
}

// A reach total over several days asks Meta for the whole window, since day values can't be
// summed. The current and the previous window go out together in one request per range.
TEST_F(MetaAdsTest, ReachTotalsReadWholeWindowsOncePerRange) {
  // The replies stand in the order of the reads: the day read, then 30d, then 7d, although a 7d
  // query is asked first below.
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page(Json::array())));
  // Holds just the current window, which starts at -29. The month must then have no previous
  // value, not a 0.
  fake().reply("GET", kGraphHost, kInsightsPath,
               FakeReply::json(page({{{"date_start", adsCalendar().key(-29)}, {"reach", 900}}})));
  // The rows are told apart by date_start: the current 7d starts at -6 and the one before at -13.
  // Reach may be text or a number.
  fake().reply("GET", kGraphHost, kInsightsPath,
               FakeReply::json(page({{{"date_start", adsCalendar().key(-6)}, {"reach", "321"}},
                                     {{"date_start", adsCalendar().key(-13)}, {"reach", 300}}})));
  const Query week1 = query("reach", QueryKind::total, "7d");
  // Differs from week1 only in its dimension, which a total ignores. Both share the one 7d
  // request, so three requests in all are enough.
  const Query week2 = query("reach", QueryKind::total, "7d", "campaigns");
  const Query month = query("reach", QueryKind::total, "30d");
  const auto results = fetch({week1, month, week2});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, dayItems(-60)) << "the day read comes first";
  EXPECT_EQ(
      sent[1].query,
      "level=account&fields=reach&time_ranges=" +
          encoded(
              "[" + metaads::timeRange(adsCalendar().day(-29), adsCalendar().day(0), adsCalendar().zone()) +
              "," + metaads::timeRange(adsCalendar().day(-59), adsCalendar().day(-30), adsCalendar().zone()) +
              "]") +
          "&access_token=" + kMetaToken);
  // Seven days ending today, 2026-03-10, begin on 03-04. The seven before them run from 02-25 to
  // 03-03.
  EXPECT_EQ(
      sent[2].query,
      "level=account&fields=reach&time_ranges=" +
          encoded(
              R"([{"since":"2026-03-04","until":"2026-03-10"},{"since":"2026-02-25","until":"2026-03-03"}])") +
          "&access_token=" + kMetaToken);

  EXPECT_EQ(results.at(month.key()).value, 900);
  EXPECT_FALSE(results.at(month.key()).previous.has_value());
  for (const Query& q : {week1, week2}) {
    const QueryResult& result = results.at(q.key());
    EXPECT_EQ(result.status, "ok");
    EXPECT_EQ(result.value, 321);
    EXPECT_EQ(result.previous, 300);
    EXPECT_EQ(result.unit, MetricUnit::count);
    EXPECT_EQ(result.asOf, adsCalendar().at(0, 15));
    EXPECT_FALSE(result.series.has_value());
  }

  fake().reset();
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page(Json::array())));
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page(Json::array())));
  const auto none = fetch({week1});
  // No row at all means that nobody was reached, so the value is 0, while a missing comparison
  // stays absent.
  EXPECT_EQ(none.at(week1.key()).value, 0);
  EXPECT_FALSE(none.at(week1.key()).previous.has_value());
}

// Campaign lists: one request per query, rows without a positive value dropped, and the remaining
// rows in the order Meta sent them.
TEST_F(MetaAdsTest, CampaignListsKeepPositiveRowsInMetasOrder) {
  // Twelve rows with spend falling from 100. Indexes 3, 7 and 11 have 0 and drop out, which leaves
  // nine.
  Json rows = Json::array();
  for (int i = 0; i < 12; ++i) {
    rows.push_back({{"campaign_id", std::to_string(i)},
                    {"campaign_name", "C" + std::to_string(i)},
                    {"spend", i % 4 == 3 ? Json(0) : Json(std::to_string(100 - i))},
                    {"account_currency", "GBP"}});
  }
  // Without a name the label is built from the id, "Campaign 0". Row 1 loses both, and its label
  // is just the word and the blank after it.
  rows[0].erase("campaign_name");
  rows[1].erase("campaign_name");
  rows[1].erase("campaign_id");
  // One row more than the limit of 12 in the request. Its spend is positive, so reading it would
  // make ten rows.
  rows.push_back({{"campaign_name", "13th"}, {"spend", 1}});
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page(rows)));
  // The impressions list must ignore the currency sent with its row, because it is a count, and
  // drop the row with -1.
  fake().reply(
      "GET", kGraphHost, kInsightsPath,
      FakeReply::json(page({{{"campaign_name", "A"}, {"impressions", 10}, {"account_currency", "JPY"}},
                            {{"campaign_name", "B"}, {"impressions", -1}}})));
  // The sole row has 0 clicks, so the list is "empty" with an empty set of rows, which is an
  // answer and not an error.
  fake().reply("GET", kGraphHost, kInsightsPath,
               FakeReply::json(page({{{"campaign_name", "A"}, {"clicks", 0}}})));

  const Query spend = query("spend", QueryKind::list, "7d", "campaigns");
  const Query impressions = query("impressions", QueryKind::list, "today", "campaigns");
  const Query clicks = query("clicks", QueryKind::list, "28d", "campaigns");
  const auto results = fetch({spend, impressions, clicks});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u) << "lists make no day read";
  EXPECT_EQ(sent[0].query,
            "level=campaign&fields=campaign_id%2Ccampaign_name%2Cspend%2Caccount_currency&time_range=" +
                encoded(R"({"since":"2026-03-04","until":"2026-03-10"})") +
                "&sort=spend_descending&limit=12&access_token=" + kMetaToken);
  const QueryResult& top = results.at(spend.key());
  EXPECT_EQ(top.status, "ok");
  ASSERT_EQ(top.rows->size(), 9u);
  EXPECT_EQ(top.rows->at(0), (Row{.label = "Campaign 0", .value = 100}));
  EXPECT_EQ(top.rows->at(1).label, "Campaign ");
  EXPECT_EQ(top.rows->at(2), (Row{.label = "C2", .value = 98}));
  EXPECT_EQ(top.unit, MetricUnit::currency);
  EXPECT_EQ(top.currency, "GBP");
  EXPECT_FALSE(top.value.has_value());

  const QueryResult& views = results.at(impressions.key());
  EXPECT_EQ(views.rows, (std::vector<Row>{{.label = "A", .value = 10}}));
  EXPECT_EQ(views.unit, MetricUnit::count);
  EXPECT_FALSE(views.currency.has_value());
  EXPECT_EQ(results.at(clicks.key()).status, "empty");
  EXPECT_TRUE(results.at(clicks.key()).rows->empty());
}

// Unoffered shapes fail query by query, without an exception and without a request: a metric the
// dimension lacks, an unknown dimension, a list without one, two unsupported kinds and an unknown
// metric. The answers still carry the time of the fetch.
TEST_F(MetaAdsTest, ShapesOutsideTheCatalogFail) {
  const std::vector<Query> queries{query("ctr", QueryKind::list, "7d", "campaigns"),
                                   query("spend", QueryKind::list, "7d", "countries"),
                                   query("spend", QueryKind::list, "7d"),
                                   query("spend", QueryKind::realtime, "today"),
                                   query("spend", QueryKind::limit, "today"),
                                   query("revenue", QueryKind::total, "7d")};
  const auto results = fetch(queries);
  EXPECT_TRUE(fake().requests().empty());
  for (const Query& q : queries) {
    EXPECT_EQ(results.at(q.key()).error, kUnoffered) << q.key();
    EXPECT_EQ(results.at(q.key()).asOf, adsCalendar().at(0, 15));
  }
}

// Follows one wait through its life: it ends the current fetch, turns away one made too early, and
// lapses once its time has passed.
TEST_F(MetaAdsTest, AWaitPausesTheRestOfTheFetchAndTheNextOnes) {
  // The page is the last one, so spend is answered in full. Its wait of 2 minutes stops the reach
  // and campaign reads that would follow.
  fake().reply("GET", kGraphHost, kInsightsPath, waiting(page({dayRow(0, 5, 10, 1, 3)}), 2));
  const Query spend = query("spend", QueryKind::total, "today");
  const Query reach = query("reach", QueryKind::total, "7d");
  const Query top = query("spend", QueryKind::list, "7d", "campaigns");
  const auto results = fetch({spend, reach, top});

  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(results.at(spend.key()).value, 5);
  EXPECT_EQ(results.at(reach.key()).error, kPaused);
  EXPECT_EQ(results.at(top.key()).error, kPaused);
  // The pause is stored as an absolute time, 120 seconds after this fetch, so a later fetch can
  // work out what remains.
  const double until = adsCalendar().at(0, 15) + 120;
  EXPECT_EQ(pause(), Numbers::formatDouble(until) + ".0");

  fake().reset();
  // 30 of the 120 seconds have passed, so 90 remain. Even a fetch without queries is turned away,
  // which shows that the pause is checked ahead of everything the queries need.
  const MorviError later = thrownError([&] { fetch({}, adsCalendar().at(0, 15) + 30); });
  EXPECT_EQ(later.kind(), MorviError::Kind::rateLimited);
  EXPECT_EQ(later.message(), kSlowDown);
  EXPECT_EQ(later.retryAfter(), 90);
  EXPECT_TRUE(fake().requests().empty());

  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page(Json::array())));
  // One second past the end of the pause. The stored value needs no clearing, since a time in the
  // past has no effect.
  fetch({spend}, adsCalendar().at(0, 15) + 121);
  EXPECT_EQ(fake().requests().size(), 1u) << "a past cool-down is ignored";
}

// A first page of insights whose account usage stands at 92%, with more pages to come: the rows
// and paging of the insights reference (https://developers.facebook.com/docs/marketing-api/insights),
// the header of the rate-limiting guide
// (https://developers.facebook.com/docs/graph-api/overview/rate-limiting#ads-management), figures
// moved onto the account's days.
FakeReply busyFirstPage(Json rows) {
  FakeReply reply =
      FakeReply::json({{"data", std::move(rows)},
                       {"paging",
                        {{"cursors", {{"before", "MAZDZD"}, {"after", "MjQZD"}}},
                         {"next", "https://graph.facebook.com/v27.0/act_123/insights?after=MjQZD"}}}});
  // No estimate of minutes is given, so the 92 percent itself has to bring the standard wait of
  // 900 seconds.
  reply.headers["x-ad-account-usage"] =
      R"({"acc_id_util_pct": 92, "reset_time_duration": 100, "ads_api_access_tier": "standard_access"})";
  return reply;
}

// When Meta's usage stops the day read after its first page, the figures come from the days that
// arrived and carry a note. Reads that hadn't started fail with kPaused.
TEST_F(MetaAdsTest, ADayReadMetaStopsHalfwayAnswersFromItsFirstPage) {
  fake().reply("GET", kGraphHost, kInsightsPath,
               busyFirstPage({dayRow(-1, "5.5", "10", "1", "3"), dayRow(0, "2", "20", "3", "4")}));
  const Query spend = query("spend", QueryKind::total, "today");
  const Query clicks = query("clicks", QueryKind::series, "7d");
  // The 90d range makes the day read reach back to offset -180, of which this page brings two
  // days.
  const Query reach = query("reach", QueryKind::total, "90d");
  const Query top = query("spend", QueryKind::list, "7d", "campaigns");
  const auto results = fetch({spend, clicks, reach, top});

  EXPECT_EQ(fake().requests().size(), 1u);
  const QueryResult& today = results.at(spend.key());
  EXPECT_EQ(today.status, "ok");
  EXPECT_EQ(today.value, 2);
  // The comparison stays because yesterday's row is on the page.
  EXPECT_EQ(today.previous, 5.5);
  EXPECT_EQ(today.note, kPartDays);
  EXPECT_EQ(results.at(clicks.key()).series->back().v, 3);
  EXPECT_EQ(results.at(clicks.key()).note, kPartDays);
  EXPECT_EQ(results.at(reach.key()).error, kPaused);
  EXPECT_EQ(results.at(top.key()).error, kPaused);
  EXPECT_EQ(pause(), Numbers::formatDouble(adsCalendar().at(0, 15) + 900) + ".0");

  // Stopped before a single row arrived: there is nothing to answer from, so the fetch as a whole
  // fails with the 900 seconds to wait.
  fake().reset();
  fake().reply("GET", kGraphHost, kInsightsPath, busyFirstPage(Json::array()));
  // The first half stored a pause of 900 seconds. If it stayed, the fetch would be turned away
  // with this very same error before reading, and the empty page would go untested.
  cache->setKV("metaads.pause.src_meta01", std::nullopt);
  expectError(thrownError([&] { fetch({spend}); }), {{}, MorviError::Kind::rateLimited, kSlowDown, 900});
}

// A read Meta stopped partway holds whole only the days it sent: a figure over those days keeps its
// comparison, one over days it never sent keeps what it read and compares with nothing, a chart
// leaves the days out, and a figure none of whose days came shows nothing.
TEST_F(MetaAdsTest, ADayReadStoppedHalfwayComparesOnlyTheDaysItSent) {
  const Query today = query("spend", QueryKind::total, "today");
  const Query week = query("spend", QueryKind::total, "7d");
  const Query chart = query("clicks", QueryKind::series, "7d");
  const Query yesterday = query("spend", QueryKind::total, "yesterday");
  // Of the days asked for, three arrive: one in the previous week and two in the current one.
  fake().reply("GET", kGraphHost, kInsightsPath,
               busyFirstPage({dayRow(-8, "4", "10", "1", "3"), dayRow(-1, "5.5", "10", "1", "3"),
                              dayRow(0, "2", "20", "3", "4")}));
  const auto results = fetch({today, week, chart, yesterday});

  EXPECT_EQ(results.at(today.key()).value, 2);
  EXPECT_EQ(results.at(today.key()).previous, 5.5);
  EXPECT_EQ(results.at(yesterday.key()).previous, std::nullopt);  // the day before yesterday never came
  // 5.5 + 2 from the two days that came. The previous week has a row too, day -8 with 4, but its
  // other days are missing, so comparing with it would mislead.
  EXPECT_EQ(results.at(week.key()).value, 7.5);
  EXPECT_EQ(results.at(week.key()).previous, std::nullopt);
  EXPECT_EQ(results.at(week.key()).note, kPartDays);
  const std::vector<Point>& points = *results.at(chart.key()).series;
  // Two points and not seven: days that weren't sent are left out, since a 0 would look like a
  // real figure.
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points.front(), (Point{.t = adsCalendar().day(-1), .v = 1}));

  // Only a day long past came: today's figure is not 0 but none.
  fake().reset();
  cache->setKV("metaads.pause.src_meta01", std::nullopt);
  fake().reply("GET", kGraphHost, kInsightsPath, busyFirstPage({dayRow(-8, "4", "10", "1", "3")}));
  // The week is asked as well so that the day read reaches back past day -8; today's total alone
  // would not go that far.
  const QueryResult none = fetch({today, week}).at(today.key());
  EXPECT_EQ(none.status, "empty");
  EXPECT_EQ(none.value, std::nullopt);
  EXPECT_EQ(none.previous, std::nullopt);
  EXPECT_EQ(none.note, kPartDays);
}

// A day read asks 100 rows a page: a page of more is read no further than its first 100 days, and
// the figures say so.
TEST_F(MetaAdsTest, ADayPageOfMoreRowsThanAskedEndsTheRead) {
  // All 101 rows are for today with a spend of 1, so the total tells how many rows were read.
  Json rows = Json::array();
  for (int i = 0; i < 101; ++i) rows.push_back(dayRow(0, 1, 10, 1, 5));
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page(rows, "more")));
  // Would add 1 to the total if the cursor "more" were followed. The value of 100 and the single
  // request show that it isn't.
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::json(page({dayRow(0, 1, 10, 1, 5)})));
  const Query spend = query("spend", QueryKind::total, "today");
  const QueryResult result = fetch({spend}).at(spend.key());
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(result.value, 100);
  EXPECT_EQ(result.note, "Meta sent more rows than were asked for; only the first ones were read.");
}

// The request already asks for the top rows in descending order, so the first page is the whole
// answer. The cursor is ignored, and with it any further pages.
TEST_F(MetaAdsTest, ATopListReadsOnlyItsFirstPage) {
  fake().reply("GET", kGraphHost, kInsightsPath,
               FakeReply::json(page({{{"campaign_name", "A"}, {"spend", "3"}}}, "MjQZD")));
  const Query top = query("spend", QueryKind::list, "7d", "campaigns");
  const auto results = fetch({top});
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(results.at(top.key()).rows, (std::vector<Row>{{.label = "A", .value = 3}}));
}

// A pause is capped at 86400 seconds, so that an absurd estimate can't silence the source for
// good.
TEST_F(MetaAdsTest, ACoolDownLastsAtMostADay) {
  struct Case {
    const char* name;
    double regainMinutes;               // Meta's estimate; 0 stores nothing
    std::optional<std::string> stored;  // a cool-down an earlier version kept
    double retryAfter;
  };
  // The cap must hold on both paths: 1e12 minutes fresh from Meta, and a time 6e13 seconds ahead
  // that is already in the cache. 30 minutes lie below it and stay 1800 seconds.
  for (const Case& c : std::vector<Case>{
           {"Meta's estimate", 1e12, std::nullopt, 86400},
           {"an old stored one", 0, Numbers::formatDouble(adsCalendar().at(0, 15) + 6e13), 86400},
           {"within a day", 30, std::nullopt, 1800}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    // Also clears the pause left by the case before, as std::nullopt removes the key's value.
    cache->setKV("metaads.pause.src_meta01", c.stored);
    // The case with a stored pause skips this read, because its fetch would already be turned away
    // here.
    if (c.regainMinutes > 0) {
      fake().reply("GET", kGraphHost, kInsightsPath,
                   waiting(page({dayRow(0, 5, 10, 1, 3)}), c.regainMinutes));
      fetch({query("spend", QueryKind::total, "today")});
    }
    // Asked at the same moment as the fetch above, so the whole pause still remains.
    expectError(thrownError([&] { fetch({}); }),
                {{}, MorviError::Kind::rateLimited, kSlowDown, c.retryAfter});
  }
}

// Separates three outcomes of a campaign read: a wait skips the lists that follow, an ordinary
// provider error stays with its own query, and a rate limit ends the whole fetch.
TEST_F(MetaAdsTest, CampaignReadsStopAtAWaitAndFailAlone) {
  const Query spend = query("spend", QueryKind::list, "7d", "campaigns");
  const Query clicks = query("clicks", QueryKind::list, "7d", "campaigns");
  const Query impressions = query("impressions", QueryKind::list, "7d", "campaigns");

  fake().reply("GET", kGraphHost, kInsightsPath, waiting(page({{{"campaign_name", "A"}, {"spend", 3}}}), 1));
  auto results = fetch({spend, clicks});
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(results.at(spend.key()).rows->size(), 1u) << "the rows already read still count";
  EXPECT_EQ(results.at(clicks.key()).error, kPaused);

  fake().reset();
  // Drops the pause stored by the first part; otherwise the next fetch would throw before either
  // list is read.
  cache->setKV("metaads.pause.src_meta01", std::nullopt);
  // The first list fails with a plain provider error, and the second is still read and answered.
  fake().reply("GET", kGraphHost, kInsightsPath,
               FakeReply::json({{"error", {{"code", 100}, {"message", "Invalid field"}}}}, 400));
  fake().reply("GET", kGraphHost, kInsightsPath,
               FakeReply::json(page({{{"campaign_name", "B"}, {"clicks", 2}}})));
  results = fetch({spend, clicks});
  EXPECT_EQ(fake().requests().size(), 2u);
  EXPECT_EQ(results.at(spend.key()).error, "Meta answered 400: Invalid field");
  // A failed answer carries the plain count unit, even though spend is otherwise a currency.
  EXPECT_EQ(results.at(spend.key()).unit, MetricUnit::count);
  EXPECT_EQ(results.at(clicks.key()).status, "ok");

  fake().reset();
  fake().reply("GET", kGraphHost, kInsightsPath,
               FakeReply::json(page({{{"campaign_name", "B"}, {"spend", 2}}})));
  // The first list succeeded, yet a rate limit on the second throws for the whole fetch, and the
  // rows already read are not returned.
  fake().reply("GET", kGraphHost, kInsightsPath, FakeReply::rateLimited("40"));
  expectError(thrownError([&] {
                fetch({spend, impressions});
              }),
              {{}, MorviError::Kind::rateLimited, "Meta is rate limiting requests.", 40});
}

// The day read comes first and most answers depend on it, so unlike a failed campaign list its
// failure is thrown.
TEST_F(MetaAdsTest, FailuresOfTheDayReadEndTheFetch) {
  const std::vector<ExpectedError> cases{
      {FakeReply::text("nope", 502), MorviError::Kind::provider, "Meta answered 502.", std::nullopt},
      {FakeReply::text("nope"), MorviError::Kind::provider, "The provider sent a reply that is not JSON.",
       std::nullopt},
      {FakeReply::json({{"error", {{"code", 190}}}}, 400), MorviError::Kind::auth, "Meta refused the token.",
       std::nullopt},
      {FakeReply::connectionLost(), MorviError::Kind::network, "No connection to graph.facebook.com.",
       std::nullopt},
  };
  for (const ExpectedError& c : cases) {
    SCOPED_TRACE(c.message);
    fake().reset();
    fake().reply("GET", kGraphHost, kInsightsPath, c.reply);
    expectError(
        thrownError([&] {
          // The list would need a request of its own. The count of one below shows that it isn't
          // attempted after the day read has failed.
          fetch({query("spend", QueryKind::total, "7d"), query("spend", QueryKind::list, "7d", "campaigns")});
        }),
        c);
    EXPECT_EQ(fake().requests().size(), 1u);
  }
}

// The checks that come before any reading: a missing token fails even when no metrics are asked
// for, while a pause that can't be read as a finite time must not block the source.
TEST_F(MetaAdsTest, TokenAndCoolDownAreCheckedBeforeAnyRead) {
  FetchContext noKey = context();
  noKey.secrets.clear();
  expectError(thrownError([&] { connector.fetch(account("act_123"), {}, noKey); }),
              {{}, MorviError::Kind::auth, "The Meta access token is missing.", std::nullopt});

  EXPECT_TRUE(fetch({}).empty());
  // "nan" and "inf" can pass a number parser, and 1e999 is too large for a double. If such a value
  // were taken as the end of a pause, the comparison with the clock would make no sense or the
  // pause would not end.
  for (const char* stored : {"soon", "nan", "inf", "", "1e999"}) {
    SCOPED_TRACE(stored);
    cache->setKV("metaads.pause.src_meta01", stored);
    EXPECT_TRUE(fetch({}).empty()) << "an unreadable cool-down is ignored";
  }
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::metaads_test
