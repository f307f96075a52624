#include "connectors/revenue/flow_answers.h"

#include <gtest/gtest.h>

#include "connectors/shared/query_days.h"
#include "support/analytics_test_days.h"

namespace morvi::flow_answers_test {

using namespace morvi::test;

constexpr const char* kUnoffered = "This source does not offer that metric in this shape.";

class RevenueFlowAnswers : public testing::Test {
 protected:
  static Query query(std::string metric, QueryKind kind, std::string range = "7d",
                     std::optional<std::string> dimension = std::nullopt) {
    return {.projectId = "p",
            .metric = std::move(metric),
            .kind = kind,
            .range = std::move(range),
            .dimension = std::move(dimension)};
  }

  // A listing of sales cut at its cap on day T-3, inside a week's period.
  static ListingReach cutThisWeek() {
    ListingReach reach{.service = "Gumroad", .items = "sales", .stop = ListingStop::cap, .read = 300};
    reach.reached(localDay(-3));
    return reach;
  }

  static constexpr const char* kCut = "More than 300 sales in this period; the total is partial.";

  TimeZoneGuard zone{kAnalyticsZone};
};

TEST_F(RevenueFlowAnswers, TotalsAndSeriesInTheMainCurrency) {
  DayFlows days;
  for (int d = 0; d < 14; ++d) {
    DayFlow& day = days[localKey(-d)];
    day.add("gross_volume", "USD", 10);
    day.add("refunds", "USD", 1);
    day.count("orders");
  }
  days[localKey(-1)].add("gross_volume", "EUR", 7);
  days[localKey(-1)].add("refunds", "EUR", 7);

  const auto orders = flowAnswer(query("orders", QueryKind::total), days, afternoon(), {}, {});
  EXPECT_EQ(orders,
            (QueryResult{
                .status = "ok", .value = 7, .previous = 7, .unit = MetricUnit::count, .asOf = afternoon()}));

  const std::map<std::string, std::string> notes{{"refunds", "N."}};
  const auto refunds =
      flowAnswer(query("refunds", QueryKind::total), days, afternoon(), cutThisWeek(), notes);
  EXPECT_EQ(refunds.value, 7);
  EXPECT_EQ(refunds.previous, std::nullopt);
  EXPECT_EQ(refunds.currency, "USD");
  EXPECT_EQ(refunds.note, std::string(kCut) + " N. Shown in USD only. Not included: EUR.");
  EXPECT_EQ(flowAnswer(query("orders", QueryKind::total), days, afternoon(), cutThisWeek(), notes).note,
            kCut);

  const auto series = flowAnswer(query("gross_volume", QueryKind::series, "today"), {}, afternoon(), {}, {});
  EXPECT_EQ(series.status, "ok");
  EXPECT_EQ(series.series, (std::vector<Point>{{localDay(0), 0}}));
  EXPECT_EQ(series.currency, "USD");
  EXPECT_FALSE(series.note.has_value());

  // Without gross sales the metric's own currencies decide.
  DayFlows refundsOnly;
  refundsOnly[localKey(0)].add("refunds", "EUR", 3);
  const auto own = flowAnswer(query("refunds", QueryKind::total, "today"), refundsOnly, afternoon(), {}, {});
  EXPECT_EQ(own.currency, "EUR");
  EXPECT_EQ(own.value, 3);
}

TEST_F(RevenueFlowAnswers, TopProductsAndUnservedShapes) {
  DayFlows days;
  const auto sale = [&](int offset, const std::string& name, const std::string& currency, double amount) {
    days[localKey(offset)].add("gross_volume", currency, amount);
    days[localKey(offset)].sold(name, currency, amount);
  };
  for (int p = 0; p < 13; ++p) sale(-p % 7, "P" + std::to_string(100 + p), "USD", 10 + p);
  sale(-2, "Same", "USD", 12);
  sale(-3, "Euro", "EUR", 99);
  sale(-8, "Old", "USD", 500);

  const auto top =
      flowAnswer(query("gross_volume", QueryKind::list, "7d", "products"), days, afternoon(), {}, {});
  ASSERT_EQ(top.rows->size(), 12u);
  EXPECT_EQ(top.rows->front(), (Row{.label = "P112", .value = 22}));
  EXPECT_EQ(top.rows->at(10), (Row{.label = "P102", .value = 12}));
  EXPECT_EQ(top.rows->at(11), (Row{.label = "Same", .value = 12}));
  EXPECT_EQ(top.currency, "USD");
  EXPECT_EQ(top.note, "Shown in USD only. Not included: EUR.");
  // A cut listing says so first and keeps the note on the currency it leaves out.
  EXPECT_EQ(flowAnswer(query("gross_volume", QueryKind::list, "7d", "products"), days, afternoon(),
                       cutThisWeek(), {})
                .note,
            std::string(kCut) + " Shown in USD only. Not included: EUR.");

  // Today was read whole.
  const auto counted =
      flowAnswer(query("orders", QueryKind::list, "today", "products"), days, afternoon(), cutThisWeek(), {});
  EXPECT_EQ(counted.rows, (std::vector<Row>{{.label = "P100", .value = 1}, {.label = "P107", .value = 1}}));
  EXPECT_EQ(counted.note, std::nullopt);
  EXPECT_FALSE(counted.currency.has_value());
  EXPECT_EQ(flowAnswer(query("orders", QueryKind::list, "today", "products"), {}, afternoon(), {}, {}).status,
            "empty");

  for (const Query& q :
       {query("net_volume", QueryKind::list, "7d", "products"), query("gross_volume", QueryKind::list),
        query("orders", QueryKind::realtime), query("orders", QueryKind::limit)}) {
    const auto failed = flowAnswer(q, days, afternoon(), {}, {});
    EXPECT_EQ(failed.error, kUnoffered);
    EXPECT_EQ(failed.unit, MetricUnit::count);
  }
}

TEST_F(RevenueFlowAnswers, EarliestStartReachesTheOldestPreviousWindow) {
  struct Case {
    std::vector<std::string> ranges;
    int offset;
  };
  const std::vector<Case> cases{{{"today"}, -1}, {{"yesterday"}, -2},     {{"7d"}, -13},
                                {{"28d"}, -55},  {{"30d", "today"}, -59}, {{"today", "90d"}, -179},
                                {{}, 0}};
  for (const Case& c : cases) {
    std::vector<Query> batch;
    for (const auto& range : c.ranges) batch.push_back(query("orders", QueryKind::total, range));
    EXPECT_EQ(earliestStart(batch, afternoon(), Days::currentZone()), localDay(c.offset)) << c.offset;
  }
}

}  // namespace morvi::flow_answers_test
