#include "connectors/analytics/analytics_kit.h"

#include <gtest/gtest.h>

#include <string>

#include "support/analytics_test_days.h"

namespace morvi::analytics_kit_test {

using namespace morvi::test;

class AnalyticsKitTest : public testing::Test {
 protected:
  TimeZoneGuard zone{kAnalyticsZone};

  static Query query(QueryKind kind, std::string range) {
    return {.projectId = "p", .metric = "visitors", .kind = kind, .range = std::move(range)};
  }
};

TEST_F(AnalyticsKitTest, FirstDayCoversThePreviousPeriodOfTotals) {
  const auto firstDay = [now = afternoon()](const std::vector<Query>& queries) {
    return earliestStart(queries, now, Days::currentZone(), AnalyticsKit::kFirstDayRule);
  };
  EXPECT_EQ(firstDay({query(QueryKind::total, "7d")}), localDay(-13));
  EXPECT_EQ(firstDay({query(QueryKind::series, "7d")}), localDay(-6));
  EXPECT_EQ(firstDay({query(QueryKind::total, "yesterday")}), localDay(-2));
  EXPECT_EQ(firstDay({}), localDay(0));
  EXPECT_EQ(firstDay({query(QueryKind::total, "7d"), query(QueryKind::series, "30d")}), localDay(-29));
}

TEST_F(AnalyticsKitTest, NumbersFromLooseJson) {
  struct Case {
    Json value;
    std::optional<double> expected;
  };
  const std::vector<Case> cases{{12.5, 12.5},
                                {"12.5", 12.5},
                                {" 12.5", std::nullopt},
                                {"12.5 ", std::nullopt},
                                {true, 1.0},
                                {false, 0.0},
                                {nullptr, std::nullopt},
                                {Json::array({1}), std::nullopt},
                                {"nan", std::nullopt},
                                {"1e999", std::nullopt},
                                {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(AnalyticsKit::num(&c.value), c.expected) << c.value.dump();
  EXPECT_EQ(AnalyticsKit::num(nullptr), std::nullopt);
}

TEST_F(AnalyticsKitTest, CountryNames) {
  EXPECT_EQ(AnalyticsKit::country("de"), "Germany");
  EXPECT_EQ(AnalyticsKit::country("US"), "United States");
  EXPECT_EQ(AnalyticsKit::country("Germany"), "Germany");
  EXPECT_EQ(AnalyticsKit::country(""), "Unknown");
  EXPECT_EQ(AnalyticsKit::country("qq"), "QQ");
}

TEST_F(AnalyticsKitTest, ProviderDatesAsLocalDays) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"2026-05-01", "2026-05-01"},
      {"2026-05-01T23:30:00.250-05:00", "2026-05-01"},
      {"2026-05-01T23:30:00.250Z", "2026-05-02"},  // 01:30 in Berlin
      {"2026-05-01T23:30:00+02:00", "2026-05-01"},
      {"2026-05-01 23:30:00", "2026-05-01"},
      {"May 1", std::nullopt},
      {"20260501", std::nullopt},
      {"2026-02-30", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(AnalyticsKit::day(c.text), c.expected) << c.text;
}

TEST_F(AnalyticsKitTest, SupportedFollowsTheCatalogue) {
  ProviderInfo info;
  info.metrics = {{.id = "visitors", .kinds = {"total", "series"}}};
  info.dimensions = {{.id = "pages", .metrics = {"visitors"}}};
  Query list = query(QueryKind::list, "7d");
  list.dimension = "pages";
  EXPECT_TRUE(AnalyticsKit::supported(list, info));
  list.dimension.reset();
  EXPECT_FALSE(AnalyticsKit::supported(list, info));
  list.dimension = "countries";
  EXPECT_FALSE(AnalyticsKit::supported(list, info));
  EXPECT_TRUE(AnalyticsKit::supported(query(QueryKind::series, "7d"), info));
  EXPECT_FALSE(AnalyticsKit::supported(query(QueryKind::realtime, "7d"), info));
  Query other = query(QueryKind::total, "7d");
  other.metric = "pageviews";
  EXPECT_FALSE(AnalyticsKit::supported(other, info));
}

TEST_F(AnalyticsKitTest, SeriesAndMean) {
  const double now = afternoon();
  const QueryResult zeros = AnalyticsKit::series({{localKey(-1), 0}}, "7d", MetricUnit::count, true, now);
  EXPECT_EQ(zeros.status, "empty");
  EXPECT_EQ(zeros.value, 0);
  ASSERT_EQ(zeros.series->size(), 7u);
  EXPECT_EQ(zeros.series->front().t, localDay(-6));
  EXPECT_EQ(zeros.asOf, now);

  const QueryResult averaged =
      AnalyticsKit::series({{localKey(-1), 3}}, "7d", MetricUnit::duration, false, now);
  EXPECT_EQ(averaged.status, "ok");
  EXPECT_FALSE(averaged.value.has_value());
  EXPECT_FALSE(averaged.previous.has_value());
  EXPECT_EQ(averaged.unit, MetricUnit::duration);

  const DayMap huge{{localKey(-1), 1e308}, {localKey(-2), 1e308}};
  const QueryResult overflowing =
      AnalyticsKit::checked(AnalyticsKit::series(huge, "7d", MetricUnit::count, true, now), "Fathom");
  EXPECT_EQ(overflowing.status, "error");
  EXPECT_EQ(overflowing.error, "Fathom sent a figure that cannot be right.");
  EXPECT_EQ(AnalyticsKit::mean(huge, localDay(-6), 7), std::nullopt);

  const DayMap week{{localKey(-4), 4}, {localKey(-3), 6}, {localKey(-2), 0}};
  EXPECT_EQ(AnalyticsKit::mean(week, localDay(-6), 7), 5);
  EXPECT_EQ(AnalyticsKit::mean({{localKey(-1), 0}}, localDay(-6), 7), std::nullopt);
}

TEST_F(AnalyticsKitTest, RowsKeepTwelvePositiveLargestFirst) {
  std::vector<Row> input;
  for (int i = 1; i <= 20; ++i) input.push_back({.label = "r" + std::to_string(i), .value = double(i % 15)});
  input.push_back({.label = "negative", .value = -3});
  input.push_back({.label = "nan", .value = std::nan("")});
  const QueryResult result = AnalyticsKit::rows(input, MetricUnit::count, 9, "this week");
  ASSERT_EQ(result.rows->size(), 12u);
  EXPECT_EQ(result.rows->at(0).label, "r14");
  EXPECT_EQ(result.rows->at(1).label, "r13");
  EXPECT_EQ(result.status, "ok");
  EXPECT_EQ(result.note, "this week");
  EXPECT_EQ(result.asOf, 9);

  const QueryResult ties =
      AnalyticsKit::rows({{.label = "b", .value = 2}, {.label = "a", .value = 2}}, MetricUnit::count, 9, {});
  EXPECT_EQ(ties.rows, (std::vector<Row>{{.label = "b", .value = 2}, {.label = "a", .value = 2}}));

  const QueryResult none = AnalyticsKit::rows({{.label = "zero", .value = 0}}, MetricUnit::count, 9, {});
  EXPECT_EQ(none.status, "empty");
  EXPECT_EQ(none.rows, std::vector<Row>{});
}

TEST_F(AnalyticsKitTest, BatchesGroupByRangeInTextOrder) {
  ProviderInfo info;
  info.metrics = {{.id = "visitors", .unit = MetricUnit::count, .kinds = {"total", "series"}},
                  {.id = "bounce_rate", .unit = MetricUnit::percent, .kinds = {"total"}}};
  info.dimensions = {{.id = "pages", .metrics = {"visitors"}}};
  Query bounce = query(QueryKind::total, "today");
  bounce.metric = "bounce_rate";
  const std::vector<Query> batch{query(QueryKind::total, "today"), query(QueryKind::realtime, "7d"),
                                 query(QueryKind::series, "7d"), query(QueryKind::total, "30d"), bounce};
  const std::vector<Query> offered = AnalyticsKit::offered(batch, info);
  EXPECT_EQ(offered, (std::vector<Query>{batch[0], batch[2], batch[3], bounce}));

  const auto totals = AnalyticsKit::byRange(offered, QueryKind::total);
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals.begin()->first, "30d");
  EXPECT_EQ(totals.at("today"), (std::vector<Query>{batch[0], bounce}));
  EXPECT_EQ(AnalyticsKit::ofKind(batch, QueryKind::realtime), (std::vector<Query>{batch[1]}));

  EXPECT_EQ(AnalyticsKit::unit(info, "bounce_rate"), MetricUnit::percent);
  EXPECT_EQ(AnalyticsKit::unit(info, "unknown"), MetricUnit::count);
}

TEST_F(AnalyticsKitTest, ListLabelsAndDimensionTables) {
  using AnalyticsKit::Breakdown;
  const struct {
    std::string raw;
    Breakdown breakdown;
    std::string label;
  } cases[] = {{"", Breakdown::page, "(none)"},
               {"/a", Breakdown::page, "/a"},
               {"", Breakdown::referrer, "Direct"},
               {"t.co", Breakdown::referrer, "t.co"},
               {"", Breakdown::country, "Unknown"},
               {"fr", Breakdown::country, "France"},
               {"Atlantis", Breakdown::country, "Atlantis"}};
  for (const auto& c : cases) EXPECT_EQ(AnalyticsKit::label(c.raw, c.breakdown), c.label) << c.raw;

  struct Entry {
    const char* dimension;
    int type;
  };
  constexpr Entry kTable[] = {{"pages", 1}, {"sources", 2}};
  Query list = query(QueryKind::list, "7d");
  EXPECT_EQ(AnalyticsKit::byDimension(kTable, list), nullptr);
  list.dimension = "sources";
  ASSERT_NE(AnalyticsKit::byDimension(kTable, list), nullptr);
  EXPECT_EQ(AnalyticsKit::byDimension(kTable, list)->type, 2);
  list.dimension = "countries";
  EXPECT_EQ(AnalyticsKit::byDimension(kTable, list), nullptr);
}

}  // namespace morvi::analytics_kit_test
