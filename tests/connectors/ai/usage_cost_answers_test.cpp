#include "connectors/ai/usage_cost_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "connectors/ai/anthropic/anthropic_connector.h"
#include "connectors/ai/openai/openai_connector.h"
#include "connectors/shared/unanswered_queries.h"
#include "support/test_calendar.h"

namespace morvi::usage_cost_answers_test {

// Day T is 2026-03-10 (UTC); answers are made at noon.
using test::utcCalendar;
const double kNoon = utcCalendar().at(0, 12);

Query query(std::string metric, QueryKind kind, std::string range = "7d",
            std::optional<std::string> dimension = std::nullopt) {
  return {.projectId = "prj",
          .metric = std::move(metric),
          .kind = kind,
          .range = std::move(range),
          .dimension = std::move(dimension)};
}

const std::map<std::string, std::set<std::string>> kOpenAIDims = {{"models", {"tokens", "messages"}},
                                                                  {"line_items", {"cost"}}};
const std::map<std::string, std::set<std::string>> kAnthropicDims = {{"models", {"tokens", "cost"}}};

class UsageCostAnswersTest : public testing::Test {
 protected:
  void SetUp() override {
    // The label of each day names the day, so a list shows which days its window covered.
    for (int offset = -8; offset <= 0; ++offset) {
      usage.days[utcCalendar().key(offset)].add("tokens", 10, "models", "day" + std::to_string(-offset));
      cost.days[utcCalendar().key(offset)].add("cost", 1, "models", "day" + std::to_string(-offset));
    }
  }

  std::map<std::string, QueryResult> answer(const Connector& connector, const std::vector<Query>& queries,
                                            const DayBook* usageBook, const DayBook* costBook,
                                            const std::map<std::string, std::set<std::string>>& dims) {
    std::map<std::string, QueryResult> into;
    answerUsage(connector, queries, usageBook, costBook, {"cost"}, dims, "EUR", kNoon, into);
    return into;
  }

  static std::vector<std::string> labels(const QueryResult& result) {
    std::vector<std::string> out;
    for (const auto& row : result.rows.value_or(std::vector<Row>{})) out.push_back(row.label);
    return out;
  }

  OpenAIConnector openai;
  AnthropicConnector anthropic;
  DayBook usage;
  DayBook cost;
};

TEST_F(UsageCostAnswersTest, EachMetricComesFromItsOwnBook) {
  const Query tokens = query("tokens", QueryKind::total);
  const Query spend = query("cost", QueryKind::series);
  auto both = answer(openai, {tokens, spend}, &usage, &cost, kOpenAIDims);
  EXPECT_EQ(both.at(tokens.key()).value, 70);
  EXPECT_EQ(both.at(tokens.key()).previous, std::nullopt);  // the book has no T-13
  EXPECT_EQ(both.at(tokens.key()).currency, std::nullopt);
  EXPECT_EQ(both.at(tokens.key()).unit, MetricUnit::tokens);
  EXPECT_EQ(both.at(spend.key()).value, 7);
  EXPECT_EQ(both.at(spend.key()).currency, "EUR");
  EXPECT_EQ(both.at(spend.key()).unit, MetricUnit::currency);

  EXPECT_EQ(answer(openai, {tokens, spend}, &usage, nullptr, kOpenAIDims).count(spend.key()), 0u);
  EXPECT_EQ(answer(openai, {tokens, spend}, nullptr, &cost, kOpenAIDims).count(tokens.key()), 0u);
}

TEST_F(UsageCostAnswersTest, ListWindowsFollowTheRangeInUtcDays) {
  struct Case {
    const char* range;
    std::vector<std::string> labels;
  };
  for (const Case& c : std::vector<Case>{{"today", {"day0"}},
                                         {"yesterday", {"day1"}},
                                         {"7d", {"day0", "day1", "day2", "day3", "day4", "day5", "day6"}}}) {
    SCOPED_TRACE(c.range);
    const Query list = query("tokens", QueryKind::list, c.range, "models");
    const QueryResult result = answer(openai, {list}, &usage, &cost, kOpenAIDims).at(list.key());
    EXPECT_EQ(result.status, "ok");
    EXPECT_EQ(labels(result), c.labels);
    EXPECT_EQ(result.rows->front().value, 10);
    EXPECT_EQ(result.asOf, kNoon);
    EXPECT_FALSE(result.value.has_value());
    EXPECT_FALSE(result.series.has_value());
    EXPECT_FALSE(result.currency.has_value());
  }
}

TEST_F(UsageCostAnswersTest, ListsOnlyTheBreakdownsTheConnectorOffers) {
  const Query costByModel = query("cost", QueryKind::list, "today", "models");
  EXPECT_TRUE(answer(openai, {costByModel}, &usage, &cost, kOpenAIDims).empty());
  const auto answered = answer(anthropic, {costByModel}, &usage, &cost, kAnthropicDims);
  EXPECT_EQ(labels(answered.at(costByModel.key())), std::vector<std::string>{"day0"});
  EXPECT_EQ(answered.at(costByModel.key()).currency, "EUR");

  for (const Query& unserved : {query("tokens_in", QueryKind::list, "7d", "models"),
                                query("tokens", QueryKind::list, "7d", "regions"),
                                query("tokens", QueryKind::list, "7d"), query("tokens", QueryKind::realtime),
                                query("tokens", QueryKind::limit), query("requests", QueryKind::total)}) {
    SCOPED_TRACE(unserved.key());
    EXPECT_TRUE(answer(openai, {unserved}, &usage, &cost, kOpenAIDims).empty());
  }
}

TEST_F(UsageCostAnswersTest, CreditsCountAndNothingAboveZeroIsEmpty) {
  DayBook credits;
  credits.days[utcCalendar().key(0)].add("cost", 5, "line_items", "GPT");
  credits.days[utcCalendar().key(-1)].add("cost", -2, "line_items", "GPT");
  credits.days[utcCalendar().key(0)].add("cost", 3, "line_items", "Refunded");
  credits.days[utcCalendar().key(-1)].add("cost", -4, "line_items", "Refunded");
  credits.days[utcCalendar().key(0)].add("cost", 0, "line_items", "Free");
  const Query list = query("cost", QueryKind::list, "7d", "line_items");
  const QueryResult result = answer(openai, {list}, nullptr, &credits, kOpenAIDims).at(list.key());
  ASSERT_EQ(result.rows->size(), 1u);
  EXPECT_EQ(result.rows->front(), (Row{.label = "GPT", .value = 3, .extra = std::nullopt}));

  const Query yesterday = query("cost", QueryKind::list, "yesterday", "line_items");
  const QueryResult empty = answer(openai, {yesterday}, nullptr, &credits, kOpenAIDims).at(yesterday.key());
  EXPECT_EQ(empty.status, "empty");
  EXPECT_EQ(empty.rows, std::vector<Row>{});
  EXPECT_EQ(empty.currency, "EUR");
}

TEST_F(UsageCostAnswersTest, ADimensionPlaysNoPartInTotalsAndSeries) {
  for (QueryKind kind : {QueryKind::total, QueryKind::series}) {
    const Query plain = query("tokens", kind);
    const Query withDimension = query("tokens", kind, "7d", "models");
    const auto results = answer(openai, {plain, withDimension}, &usage, &cost, kOpenAIDims);
    EXPECT_EQ(results.at(plain.key()), results.at(withDimension.key()));
  }
}

TEST_F(UsageCostAnswersTest, OtherResultsStayAndUnansweredQueriesFail) {
  const Query tokens = query("tokens", QueryKind::total);
  const Query unknown = query("requests", QueryKind::total);
  std::map<std::string, QueryResult> into;
  QueryResult kept = QueryResult::empty(MetricUnit::count);
  into["other|key"] = kept;
  answerUsage(openai, {tokens, unknown}, &usage, &cost, {"cost"}, kOpenAIDims, "USD", kNoon, into);
  EXPECT_EQ(into.at("other|key"), kept);
  EXPECT_EQ(into.count(unknown.key()), 0u);

  failUnanswered({tokens, unknown}, into);
  EXPECT_EQ(into.at(tokens.key()).status, "ok");
  EXPECT_EQ(into.at(unknown.key()).status, "error");
  EXPECT_EQ(into.at(unknown.key()).error, "This source does not offer that metric in this shape.");
  EXPECT_EQ(into.at(unknown.key()).unit, MetricUnit::count);
  EXPECT_EQ(into.size(), 3u);
}

}  // namespace morvi::usage_cost_answers_test
