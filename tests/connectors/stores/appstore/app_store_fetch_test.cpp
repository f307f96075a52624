#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connectors/stores/appstore/app_store_fixture.h"
#include "core/engine/answer_check.h"
#include "core/support/numbers.h"

namespace morvi::appstore_test {

constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

class AppStoreFetchTest : public AppStoreTest {
 protected:
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           const std::string& externalId = "all",
                                           double now = storeCalendar().at(0, 15)) const {
    ProjectRecord record = project(externalId);
    if (externalId != "all") record.meta = {{"sku", "SKU-" + externalId}};
    return connector.fetch(record, queries, at(now));
  }
  // Every day from T + from to T - 1 stored, each with the same report.
  void storeDays(int from, const appstore::DayReport& report) const {
    for (int i = from; i <= -1; ++i) store(storeCalendar().key(i), report);
  }
  static appstore::DayReport twoApps() {
    appstore::DayReport report;
    report.apps["SKU-1"] = {.d = 5, .u = 1, .n = 6, .p = {{"USD", 2}}, .c = {{"DE", 3}, {"FR", 2}}};
    report.apps["SKU-2"] = {.d = 7, .u = 0, .n = 7, .p = {{"USD", 4}}, .c = {{"DE", 7}}};
    return report;
  }
};

TEST_F(AppStoreFetchTest, AnswersEveryUnofferedShapeWithoutARequest) {
  const std::vector<Query> queries = {
      query("downloads", QueryKind::realtime),
      query("downloads", QueryKind::limit),
      query("proceeds", QueryKind::list, "7d", "countries"),
      query("downloads", QueryKind::list),
      query("ratings", QueryKind::total),
  };
  const auto results = fetch(queries);
  EXPECT_TRUE(fake().requests().empty());
  ASSERT_EQ(results.size(), queries.size());
  for (const auto& q : queries) {
    EXPECT_EQ(results.at(q.key()),
              QueryResult::failed(kUnoffered, MetricUnit::count, storeCalendar().at(0, 15)));
  }
  FetchContext vendorless = at();
  vendorless.source.meta.erase("vendor");
  const MorviError error = thrownError([&] { connector.fetch(project("all"), queries, vendorless); });
  EXPECT_EQ(error.kind(), MorviError::Kind::auth);
  EXPECT_EQ(error.message(), "The vendor number is missing.");
}

TEST_F(AppStoreFetchTest, AddsUpAllAppsOrTheProjectsOwn) {
  storeDays(-13, twoApps());
  const Query total = query("downloads", QueryKind::total, "7d", "countries");
  const Query series = query("updates", QueryKind::series, "7d");
  const Query countries = query("downloads", QueryKind::list, "7d", "countries");
  const auto all = fetch({total, series, countries});
  EXPECT_TRUE(fake().requests().empty());
  // Today has no report yet: six full days in the window.
  EXPECT_EQ(all.at(total.key()).value, 6 * 12);
  EXPECT_EQ(all.at(total.key()).previous, 7 * 12);
  EXPECT_EQ(all.at(total.key()).dataDate, storeCalendar().key(-1));
  EXPECT_EQ(all.at(total.key()).status, "ok");
  EXPECT_EQ(all.at(series.key()).series->size(), 7u);
  EXPECT_EQ(all.at(series.key()).series->front().t, storeCalendar().day(-6));
  EXPECT_EQ(all.at(series.key()).series->back().v, 0);
  EXPECT_EQ(all.at(countries.key()).rows,
            (std::vector<Row>{{.label = "Germany", .value = 60}, {.label = "France", .value = 12}}));
  EXPECT_EQ(all.at(countries.key()).status, "ok");
  EXPECT_EQ(all.at(countries.key()).asOf, storeCalendar().at(0, 15));
  EXPECT_FALSE(all.at(countries.key()).value);

  const auto one = fetch({total, countries}, "1");
  EXPECT_EQ(one.at(total.key()).value, 6 * 5);
  EXPECT_EQ(one.at(countries.key()).rows->front().value, 18);
}

TEST_F(AppStoreFetchTest, ShowsProceedsInTheMainCurrencyWithANote) {
  appstore::DayReport mixed;
  mixed.apps["SKU-1"] = {.d = 1, .u = 0, .n = 1, .p = {{"EUR", 10}, {"USD", 1}}, .c = {}};
  storeDays(-6, mixed);
  appstore::DayReport single;
  single.apps["SKU-1"] = {.d = 1, .u = 0, .n = 1, .p = {{"EUR", 3}}, .c = {}};
  for (int i = -13; i <= -7; ++i) store(storeCalendar().key(i), single);
  const Query proceeds = query("proceeds", QueryKind::total, "7d");
  const auto results = fetch({proceeds});
  const QueryResult& result = results.at(proceeds.key());
  EXPECT_EQ(result.currency, "EUR");
  EXPECT_EQ(result.unit, MetricUnit::currency);
  EXPECT_EQ(result.value, 60);
  EXPECT_EQ(result.previous, 21);
  EXPECT_EQ(result.note, "Shown in EUR only. Not included: USD.");

  appstore::DayReport usd;
  usd.apps["SKU-1"].p = {{"USD", 2}};
  storeDays(-13, usd);
  EXPECT_FALSE(fetch({proceeds}).at(proceeds.key()).note);
  EXPECT_EQ(fetch({proceeds}).at(proceeds.key()).currency, "USD");
}

TEST_F(AppStoreFetchTest, AsksOnlyForTheDaysItsWidestQueryNeeds) {
  struct Case {
    std::vector<std::string> ranges;
    int days;
  };
  const std::vector<Case> cases = {
      {{"7d", "90d", "today"}, 179}, {{"7d"}, 13}, {{"today"}, 1}, {{"yesterday"}, 2}, {{"28d", "30d"}, 59}};
  for (const auto& c : cases) {
    cache = std::make_shared<Cache>(Cache::inMemory);
    // Only the newest 60 missing days are asked for: store the older ones.
    for (int i = -c.days; i <= -61; ++i) store(storeCalendar().key(i), appstore::DayReport{});
    fake().reset();
    fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text("", 404));
    std::vector<Query> queries;
    for (const auto& range : c.ranges) queries.push_back(query("units", QueryKind::total, range));
    fetch(queries);
    auto requested = requestedDays();
    std::sort(requested.begin(), requested.end());
    ASSERT_EQ(requested.size(), static_cast<size_t>(std::min(c.days, 60))) << c.days;
    EXPECT_EQ(requested.front(), storeCalendar().key(-std::min(c.days, 60)));
    EXPECT_EQ(requested.back(), storeCalendar().key(-1));
  }
}

TEST_F(AppStoreFetchTest, TodayIsZeroAndComparesWithYesterday) {
  appstore::DayReport report;
  report.apps["SKU-1"].d = 4;
  store(storeCalendar().key(-1), report);
  const Query today = query("downloads", QueryKind::total, "today");
  const auto results = fetch({today});
  EXPECT_EQ(results.at(today.key()).value, 0);
  EXPECT_EQ(results.at(today.key()).previous, 4);
  EXPECT_FALSE(results.at(today.key()).note);
}

TEST_F(AppStoreFetchTest, MarksWindowsThatStillWaitForHistory) {
  // 70 days missing (T-95 to T-26): the 60 newest are downloaded, the 10 oldest (T-95 to T-86) wait
  // for the next refreshes. They lie in the current 90 days and in the 90 days before.
  storeDays(-179, appstore::DayReport{});
  for (int i = -95; i <= -26; ++i) cache->setKV("appstore:85123456:" + storeCalendar().key(i), std::nullopt);
  fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text(salesReport({{.sku = "SKU-1"}})));
  const Query quarter = query("downloads", QueryKind::total, "90d");
  const Query month = query("downloads", QueryKind::total, "30d");
  const Query series = query("downloads", QueryKind::series, "90d");
  const auto results = fetch({quarter, month, series});
  EXPECT_EQ(requestedDays().size(), 60u);
  const std::string note = "Still loading history: 10 more days on the next refreshes.";
  EXPECT_EQ(results.at(quarter.key()).note, note);
  EXPECT_EQ(results.at(quarter.key()).value, 60);
  EXPECT_FALSE(results.at(quarter.key()).previous);
  EXPECT_EQ(results.at(series.key()).note, note);
  EXPECT_FALSE(results.at(month.key()).note);
  EXPECT_EQ(results.at(month.key()).value, 4);
  EXPECT_EQ(results.at(month.key()).previous, 30);

  // The next refresh fetches the rest but for one day; the note turns singular.
  fake().reset();
  fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text(salesReport({{.sku = "SKU-1"}})));
  storeDays(-179, appstore::DayReport{});
  for (int i = -61; i <= -1; ++i) cache->setKV("appstore:85123456:" + storeCalendar().key(i), std::nullopt);
  EXPECT_EQ(fetch({quarter}).at(quarter.key()).note,
            "Still loading history: 1 more day on the next refreshes.");
}

// A refresh downloads the 60 newest days missing and leaves the older ones for the next refreshes:
// a figure compares with the period before only when none of its days still waits, and a chart
// leaves out the days still waiting instead of drawing them as days without downloads.
TEST_F(AppStoreFetchTest, DaysStillWaitingAreLeftOutOfFiguresAndCharts) {
  struct Case {
    const char* name;
    int storedFrom, storedTo;  // the days an earlier refresh stored, T + from to T + to (none: to < from)
    std::string total;         // the quarter's downloads: value, previous, note
    int firstChartDay;
    std::optional<std::string> chartNote;
  };
  const std::string loading = "Still loading history: 119 more days on the next refreshes.";
  for (const Case& c : std::vector<Case>{
           // T-179 to T-120 wait.
           {"waiting inside the period before", -89, -31, "89", -89, std::nullopt},
           // T-179 to T-61 wait.
           {"waiting inside the current period", 0, -1, "60 note: " + loading, -60, loading},
           {"nothing waiting", -179, -61, "89 prev 90", -89, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    cache = std::make_shared<Cache>(Cache::inMemory);
    fake().reset();
    appstore::DayReport oneDownload;
    oneDownload.apps["SKU-1"].d = 1;
    for (int i = c.storedFrom; i <= c.storedTo; ++i) store(storeCalendar().key(i), oneDownload);
    fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text(salesReport({{.sku = "SKU-1"}})));
    const Query total = query("downloads", QueryKind::total, "90d");
    const Query chart = query("downloads", QueryKind::series, "90d");
    const auto results = fetch({total, chart});
    EXPECT_EQ(requestedDays().size(), 60u);

    const QueryResult& figure = results.at(total.key());
    std::string text = Numbers::formatDouble(*figure.value);
    if (figure.previous) text += " prev " + Numbers::formatDouble(*figure.previous);
    if (figure.note) text += " note: " + *figure.note;
    EXPECT_EQ(text, c.total);
    const std::vector<Point>& points = *results.at(chart.key()).series;
    ASSERT_EQ(points.size(), static_cast<size_t>(1 - c.firstChartDay));
    EXPECT_EQ(points.front(), (Point{.t = storeCalendar().day(c.firstChartDay), .v = 1}));
    EXPECT_EQ(points.back(), (Point{.t = storeCalendar().day(0), .v = 0}));  // today has no report yet
    EXPECT_EQ(results.at(chart.key()).note, c.chartNote);
  }
}

// Proceeds still loading part of their days say so first and keep the note on the currency they
// leave out.
TEST_F(AppStoreFetchTest, ProceedsStillLoadingKeepTheirCurrencyNote) {
  appstore::DayReport euros;
  euros.apps["SKU-1"] = {.d = 1, .u = 0, .n = 1, .p = {{"EUR", 10}}, .c = {}};
  storeDays(-179, euros);
  appstore::DayReport mixed;
  mixed.apps["SKU-1"] = {.d = 1, .u = 0, .n = 1, .p = {{"EUR", 10}, {"USD", 1}}, .c = {}};
  storeDays(-3, mixed);
  for (int i = -95; i <= -26; ++i) cache->setKV("appstore:85123456:" + storeCalendar().key(i), std::nullopt);
  fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text("", 404));
  const Query proceeds = query("proceeds", QueryKind::total, "90d");
  const QueryResult result = fetch({proceeds}).at(proceeds.key());
  EXPECT_EQ(result.currency, "EUR");
  EXPECT_EQ(result.note,
            "Still loading history: 10 more days on the next refreshes. Shown in EUR only. Not included: USD.");
}

TEST_F(AppStoreFetchTest, SecondFetchReadsItsHistoryFromTheCache) {
  fake().replyAlways(
      "GET", kAppStoreHost, kSalesPath,
      FakeReply::text(salesReport({{.sku = "SKU-1", .units = "2"}, {.sku = "SKU-2", .units = "3"}})));
  const Query week = query("downloads", QueryKind::total, "7d");
  const auto first = fetch({week}, "all", storeCalendar().at(0, 15));
  EXPECT_EQ(requestedDays().size(), 13u);
  EXPECT_EQ(first.at(week.key()).value, 6 * 5);
  EXPECT_EQ(first.at(week.key()).previous, 7 * 5);

  fake().reset();
  fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text("", 404));
  const auto second = fetch({week}, "all", storeCalendar().at(1, 15));
  EXPECT_EQ(requestedDays(), std::vector<std::string>{storeCalendar().key(0)});
  EXPECT_EQ(second.at(week.key()).value, 5 * 5);
  EXPECT_EQ(second.at(week.key()).asOf, storeCalendar().at(1, 15));
}

TEST_F(AppStoreFetchTest, AllZeroSeriesAreZerosAndReportsWithoutAppsGiveNoDataDate) {
  storeDays(-13, appstore::DayReport{});
  const Query series = query("units", QueryKind::series, "7d");
  const Query countries = query("downloads", QueryKind::list, "7d", "countries");
  const auto results = fetch({series, countries}, "1");
  EXPECT_EQ(results.at(series.key()).status, "ok");
  EXPECT_EQ(results.at(series.key()).value, 0);
  EXPECT_FALSE(results.at(series.key()).dataDate);
  EXPECT_EQ(results.at(countries.key()).status, "empty");
  EXPECT_EQ(results.at(countries.key()).rows, std::vector<Row>{});
}

// Apple's sales reports give refunds as negative units: a day with two first-time downloads and
// three refunds counts -1, net, in the total and in the series alike, and the engine shows it.
TEST_F(AppStoreFetchTest, RefundsNetTheDownloadsOfTheirDay) {
  storeDays(-13, appstore::DayReport{});
  cache->setKV("appstore:85123456:" + storeCalendar().key(-1), std::nullopt);
  // A daily summary sales report in the columns of
  // https://developer.apple.com/help/app-store-connect/reference/summary-sales-report (trimmed).
  const std::string header =
      "Provider\tProvider Country\tSKU\tDeveloper\tTitle\tVersion\tProduct Type Identifier\tUnits\tDeveloper "
      "Proceeds\tBegin Date\tEnd Date\tCustomer Currency\tCountry Code\tCurrency of Proceeds\tApple "
      "Identifier\tCustomer Price\tPromo Code\tParent Identifier\tSubscription\tPeriod\tCategory\tCMB\tDevice"
      "\tSupported Platforms\tProceeds Reason\tPreserved Pricing\tClient\tOrder Type";
  const std::string sales =
      "APPLE\tUS\tSKU-1\tDev Co\tPaid App\t1.2\t1F\t2\t0.7\t04/07/2026\t04/07/2026\tGBP\tGB"
      "\tGBP\t1234567890\t0.99\t\t\t\t\tProductivity\t\tiPhone\tiOS\t\t\t\t\n";
  const std::string refunds =
      "APPLE\tUS\tSKU-1\tDev Co\tPaid App\t1.2\t1F\t-3\t0.7\t04/07/2026\t04/07/2026\tGBP"
      "\tGB\tGBP\t1234567890\t-0.99\t\t\t\t\tProductivity\t\tiPhone\tiOS\t\t\t\t\n";
  fake().reply("GET", kAppStoreHost, kSalesPath, FakeReply::text(header + "\n" + sales + refunds));
  const Query total = query("downloads", QueryKind::total, "7d");
  const Query series = query("downloads", QueryKind::series, "7d");
  const Query countries = query("downloads", QueryKind::list, "7d", "countries");
  const auto results = fetch({total, series, countries});
  EXPECT_EQ(results.at(total.key()).value, -1);
  EXPECT_EQ(results.at(series.key()).series->at(5).v, -1);
  for (const Query& asked : {total, series, countries}) {
    const QueryResult& answer = results.at(asked.key());
    EXPECT_EQ(AnswerCheck::checked(answer, connector.info(), "downloads"), answer) << asked.key();
  }
}

TEST_F(AppStoreFetchTest, AFailedSkuLookupFailsTheWholeFetch) {
  fake().reply("GET", kAppStoreHost, "/v1/apps/9",
               FakeReply::json({{"data", {{"attributes", Json::object()}}}}));
  const MorviError error = thrownError([&] {
    connector.fetch(project("9"), {query("downloads", QueryKind::total), query("x", QueryKind::realtime)},
                    at());
  });
  EXPECT_EQ(error.message(), "App Store Connect did not say which SKU this app has.");
}

}  // namespace morvi::appstore_test
