/*
 * Checks how a fetch turns dashboard queries into Google Ads searches and the rows back into
 * answers. Totals and series share one daily search whose day rows are summed per query, while
 * each campaign list makes a search of its own after it. The tests queue replies in that order,
 * since they all go to the same path, and then compare the query text, the values and the way
 * failures spread. Dates are written out for a calendar whose today is 2026-03-10.
 */
#include <gtest/gtest.h>

#include "connectors/ads/googleads/googleads_fixture.h"
#include "core/engine/answer_check.h"

namespace morvi::googleads_test {

using namespace morvi::test;

// Expected as the error of a single answer, not as a thrown error.
constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";
const std::string kCustomerPath = "/v26/customers/1234567890/googleAds:searchStream";

// Builds the expected daily query from the given day offset up to today; offset 0 is today and
// negative offsets lie in the past.
std::string dailyText(int fromOffset) {
  return "SELECT segments.date, metrics.cost_micros, metrics.impressions, metrics.clicks, "
         "metrics.conversions FROM "
         "customer WHERE segments.date BETWEEN '" +
         adsCalendar().key(fromOffset) + "' AND '" + adsCalendar().key(0) + "'";
}

Json campaignRow(const Json& campaign, const Json& metrics) {
  return {{"campaign", campaign}, {"metrics", metrics}};
}

TEST_F(GoogleAdsTest, DailySearchCoversTwiceTheLongestRange) {
  // Answers every search with no rows, as this test looks at the requests alone.
  fake().replyAlways("POST", kAdsHost, kCustomerPath, stream(Json::array()));
  // The dashed id has to be reduced to digits, or the request would miss kCustomerPath.
  fetch({query("spend", QueryKind::total, "today")}, "123-456-7890",
        {{"timeZone", kAdsZone}, {"loginCustomerId", "5550001111"}});
  // The 90-day series sets the span for the shared search, so the 7-day total needs no request of
  // its own. The campaign list has its own range and does not widen it.
  fetch({query("spend", QueryKind::total, "7d"), query("clicks", QueryKind::series, "90d"),
         query("clicks", QueryKind::list, "7d", "campaigns")});
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  // A one-day range starts two days back, at 2026-03-08, and the 90-day range below starts at
  // offset -180. The doubled span supplies the days for the previous period.
  EXPECT_EQ(gaql(sent[0]),
            "SELECT segments.date, metrics.cost_micros, metrics.impressions, metrics.clicks, "
            "metrics.conversions FROM customer WHERE segments.date BETWEEN '2026-03-08' AND "
            "'2026-03-10'");
  EXPECT_EQ(sent[0].header("login-customer-id"), "5550001111");
  EXPECT_EQ(gaql(sent[1]), dailyText(-180));
  EXPECT_FALSE(sent[1].header("login-customer-id").has_value());
  // Seven days count today, hence 4 to 10 March.
  EXPECT_EQ(gaql(sent[2]),
            "SELECT campaign.id, campaign.name, metrics.clicks FROM campaign WHERE segments.date "
            "BETWEEN '2026-03-04' AND '2026-03-10' ORDER BY metrics.clicks DESC LIMIT 12");
}

TEST_F(GoogleAdsTest, DayRowsAnswerTotalsAndRates) {
  // Numbers may come as numbers or as text, and a day may come in several rows that add up. A row
  // without metrics adds nothing, one with clicks alone still counts, and the two rows with 100
  // clicks are ignored because their date is a number or missing.
  fake().reply("POST", kAdsHost, kCustomerPath,
               stream({dayRow(0, 2500000, 4),
                       dayRow(0, "2500000", "6"),
                       dayRow(-1, 1000000, 0),
                       {{"segments", {{"date", adsCalendar().key(0)}}}},
                       {{"segments", {{"date", adsCalendar().key(0)}}}, {"metrics", {{"clicks", 5}}}},
                       {{"segments", {{"date", 20260310}}}, {"metrics", {{"clicks", 100}}}},
                       {{"metrics", {{"clicks", 100}}}}}));
  const Query spend = query("spend", QueryKind::total, "today");
  const Query clicks = query("clicks", QueryKind::series, "7d");
  const Query cpc = query("cpc", QueryKind::total, "today");
  const Query ctr = query("ctr", QueryKind::total, "today");
  const Query conversions = query("conversions", QueryKind::total, "yesterday");
  const auto results = fetch({spend, clicks, cpc, ctr, conversions});

  // Five queries over different ranges and metrics, answered from one search.
  EXPECT_EQ(fake().requests().size(), 1u);
  // Micros are millionths: two rows of 2500000 make 5 for today, and yesterday's 1000000 makes 1.
  EXPECT_EQ(results.at(spend.key()).value, 5);
  EXPECT_EQ(results.at(spend.key()).previous, 1);
  EXPECT_EQ(results.at(spend.key()).currency, "EUR");
  // Today's 4 + 6 + 5 clicks plus yesterday's 0.
  EXPECT_EQ(results.at(clicks.key()).value, 15);
  EXPECT_EQ(results.at(clicks.key()).series->back().v, 15);
  EXPECT_FALSE(results.at(clicks.key()).currency.has_value());
  // Rates divide the summed counts instead of averaging the rows: cost 5 over 15 clicks.
  EXPECT_DOUBLE_EQ(*results.at(cpc.key()).value, 5.0 / 15);
  EXPECT_EQ(results.at(cpc.key()).previous, 0) << "no clicks the day before";
  // Today's two full rows bring 100 impressions each, and the row with clicks alone brings none,
  // so the rate is 15 over 200, or 7.5 percent.
  EXPECT_DOUBLE_EQ(*results.at(ctr.key()).value, 15.0 / 200 * 100);
  EXPECT_EQ(results.at(conversions.key()).value, 1.5);
  EXPECT_EQ(results.at(conversions.key()).asOf, adsCalendar().at(0, 15));
}

// Google's help: clicks are counted within the hour, impressions every few hours, so today's clicks
// can outrun today's impressions. The click rate is one count over the other and shows as it is.
TEST_F(GoogleAdsTest, AClickRatePastAHundredIsShownAsGoogleCountsIt) {
  // A searchStream reply of
  // https://developers.google.com/google-ads/api/rest/reference/rest/v26/customers.googleAds/searchStream
  // (trimmed), for today.
  Json batch = Json::parse(R"([{
    "results": [{"segments": {"date": ""},
                 "metrics": {"clicks": "14", "conversions": 0.0, "costMicros": "2500000", "impressions": "10"}}],
    "fieldMask": "segments.date,metrics.costMicros,metrics.impressions,metrics.clicks,metrics.conversions",
    "requestId": "fMOHbU1nIPu3XDBE-Kr06A"}])");
  // Dates the row by the test calendar, so that it falls on today in both ranges.
  batch[0]["results"][0]["segments"]["date"] = adsCalendar().key(0);
  fake().reply("POST", kAdsHost, kCustomerPath, FakeReply::json(batch));
  const Query today = query("ctr", QueryKind::total, "today");
  const Query week = query("ctr", QueryKind::series, "7d");
  const auto results = fetch({today, week});
  // 14 clicks over 10 impressions give 140 percent, with no cap at 100.
  EXPECT_DOUBLE_EQ(results.at(today.key()).value.value_or(0), 140);
  EXPECT_DOUBLE_EQ(results.at(week.key()).series->back().v, 140);
  for (const Query& asked : {today, week}) {
    const QueryResult& answer = results.at(asked.key());
    // The answer check must hand the answer back unchanged; a limit of 100 percent there would
    // alter or reject it.
    EXPECT_EQ(AnswerCheck::checked(answer, connector.info(), "ctr"), answer) << asked.key();
  }
}

TEST_F(GoogleAdsTest, CampaignListsKeepPositiveRows) {
  Json rows = Json::array();
  rows.push_back(campaignRow({{"id", "11"}, {"name", "Brand"}}, {{"costMicros", "7500000"}}));
  rows.push_back(campaignRow({{"id", "12"}}, {{"costMicros", 2000000}}));
  rows.push_back(campaignRow({{"id", 13}}, {{"costMicros", 1000000}}));
  rows.push_back(campaignRow({{"id", "14"}, {"name", "Zero"}}, {{"costMicros", 0}}));
  rows.push_back(campaignRow({{"id", "15"}, {"name", "None"}}, Json::object()));
  // This row has no campaign. With a cost of 9 it would lead the list if it were ranked, but Brand
  // with 7.5 must stay first.
  rows.push_back({{"metrics", {{"costMicros", 9000000}}}});
  // Fourteen more positive rows take the reply past the twelve that may be shown, so the cap is
  // tested even if the reply ignores the LIMIT.
  for (int i = 0; i < 14; ++i) rows.push_back(campaignRow({{"name", "Tail"}}, {{"costMicros", 1}}));
  fake().reply("POST", kAdsHost, kCustomerPath, stream(rows));
  // Second reply, for the conversions list: zero and negative values are both dropped, which
  // leaves an answer with status "empty" and no rows.
  fake().reply("POST", kAdsHost, kCustomerPath,
               stream({campaignRow({{"name", "A"}}, {{"conversions", 0}}),
                       campaignRow({{"name", "B"}}, {{"conversions", -2}})}));
  fake().reply("POST", kAdsHost, kCustomerPath,
               stream({campaignRow({{"name", "A"}}, {{"impressions", "40"}})}));

  const Query spend = query("spend", QueryKind::list, "7d", "campaigns");
  const Query conversions = query("conversions", QueryKind::list, "7d", "campaigns");
  const Query impressions = query("impressions", QueryKind::list, "28d", "campaigns");
  const auto results = fetch({spend, conversions, impressions});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u) << "lists alone make no daily search";
  EXPECT_EQ(gaql(sent[0]),
            "SELECT campaign.id, campaign.name, metrics.cost_micros FROM campaign WHERE "
            "segments.date BETWEEN '2026-03-04' AND '2026-03-10' ORDER BY metrics.cost_micros DESC "
            "LIMIT 12");
  // 28 days counting today: 18 in February and 10 in March.
  EXPECT_EQ(gaql(sent[2]),
            "SELECT campaign.id, campaign.name, metrics.impressions FROM campaign WHERE "
            "segments.date BETWEEN '2026-02-11' AND '2026-03-10' ORDER BY metrics.impressions DESC "
            "LIMIT 12");
  const QueryResult& top = results.at(spend.key());
  EXPECT_EQ(top.status, "ok");
  ASSERT_EQ(top.rows->size(), 12u);
  EXPECT_EQ(top.rows->at(0), (Row{.label = "Brand", .value = 7.5}));
  // A missing name falls back to the id when that is text. The next row has the numeric id 13 and
  // keeps an empty label.
  EXPECT_EQ(top.rows->at(1), (Row{.label = "Campaign 12", .value = 2}));
  EXPECT_EQ(top.rows->at(2), (Row{.label = "", .value = 1}));
  EXPECT_EQ(top.unit, MetricUnit::currency);
  EXPECT_EQ(top.currency, "EUR");
  EXPECT_EQ(results.at(conversions.key()).status, "empty");
  EXPECT_TRUE(results.at(conversions.key()).rows->empty());
  EXPECT_EQ(results.at(impressions.key()).rows, (std::vector<Row>{{.label = "A", .value = 40}}));
  // A currency belongs to money metrics alone, though the account has one in its meta.
  EXPECT_FALSE(results.at(impressions.key()).currency.has_value());
}

TEST_F(GoogleAdsTest, ListFailuresStayWithTheirListUnlessTheyAreQuota) {
  const Query spend = query("spend", QueryKind::list, "7d", "campaigns");
  const Query clicks = query("clicks", QueryKind::list, "7d", "campaigns");
  // Lists are searched in query order, so the 500 meets spend and clicks gets the good reply.
  fake().reply("POST", kAdsHost, kCustomerPath, FakeReply::text("oops", 500));
  fake().reply("POST", kAdsHost, kCustomerPath, stream({campaignRow({{"name", "A"}}, {{"clicks", 3}})}));
  const auto results = fetch({spend, clicks});
  EXPECT_EQ(results.at(spend.key()).error, "Google Ads answered 500.");
  EXPECT_EQ(results.at(spend.key()).asOf, adsCalendar().at(0, 15));
  EXPECT_EQ(results.at(clicks.key()).status, "ok");

  fake().reset();
  // A spent quota would hit the following lists too, so it is thrown for the whole fetch with its
  // wait of 9, not stored in one answer.
  fake().reply("POST", kAdsHost, kCustomerPath, FakeReply::rateLimited("9"));
  expectError(thrownError([&] {
                fetch({spend, clicks});
              }),
              {{}, MorviError::Kind::rateLimited, "Google Ads has no API quota left for now.", 9});

  fake().reset();
  // The same 500 now meets the daily search, which runs before the lists. It is thrown, and the
  // spend list is never sent.
  fake().reply("POST", kAdsHost, kCustomerPath, FakeReply::text("oops", 500));
  expectError(thrownError([&] {
                fetch({query("spend", QueryKind::total, "7d"), spend});
              }),
              {{}, MorviError::Kind::provider, "Google Ads answered 500.", std::nullopt});
  EXPECT_EQ(fake().requests().size(), 1u) << "a failed daily search ends the fetch";
}

TEST_F(GoogleAdsTest, UnofferedShapesAndBadAccounts) {
  // Click rate and cost per click are offered as totals but not as campaign lists. The others fail
  // on the breakdown, the query kind or an unknown metric.
  const std::vector<Query> queries{
      query("ctr", QueryKind::list, "7d", "campaigns"),   query("cpc", QueryKind::list, "7d", "campaigns"),
      query("spend", QueryKind::list, "7d", "countries"), query("spend", QueryKind::realtime, "today"),
      query("spend", QueryKind::limit, "today"),          query("reach", QueryKind::total, "7d")};
  const auto results = fetch(queries);
  // Shapes are judged before anything is sent, so a fetch with no offered query costs no request.
  EXPECT_TRUE(fake().requests().empty());
  for (const Query& q : queries) EXPECT_EQ(results.at(q.key()).error, kUnoffered) << q.key();

  // The account id is checked even when no query could be answered: "act-none" holds no digits, so
  // the fetch throws instead of returning the errors above.
  expectError(thrownError([&] { fetch(queries, "act-none"); }),
              {{}, MorviError::Kind::invalid, "This Google Ads account needs reconnecting.", std::nullopt});
  FetchContext signedOut = context(adsCalendar().at(0, 15));
  // Without stored secrets the fetch throws as well, before any request; the final check covers
  // the whole test.
  signedOut.secrets.clear();
  expectError(thrownError([&] { connector.fetch(account("1234567890"), queries, signedOut); }),
              {{}, MorviError::Kind::auth, "Google needs you to sign in again.", std::nullopt});
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::googleads_test
