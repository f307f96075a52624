#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "connectors/ai/openai/openai_api.h"
#include "connectors/ai/openai/openai_fixture.h"
#include "core/support/numbers.h"
#include "support/thrown_error.h"

namespace morvi::openai_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

const std::string kUnoffered = "This source does not offer that metric in this shape.";

Json usageRow(Json model, double input, double cached, double output, double requests) {
  Json row = {{"object", "organization.usage.completions.result"},
              {"input_tokens", input},
              {"input_cached_tokens", cached},
              {"output_tokens", output},
              {"num_model_requests", requests}};
  if (!model.is_null()) row["model"] = model;
  return row;
}

Json costRow(Json amount, Json lineItem = nullptr) {
  Json row = {{"object", "organization.costs.result"}, {"amount", amount}};
  if (!lineItem.is_null()) row["line_item"] = lineItem;
  return row;
}

class OpenAIFetchTest : public OpenAITest {
 protected:
  std::vector<std::string> labels(const QueryResult& result) {
    std::vector<std::string> out;
    for (const auto& row : result.rows.value_or(std::vector<Row>{}))
      out.push_back(row.label + "=" + Numbers::formatDouble(row.value));
    return out;
  }
};

TEST_F(OpenAIFetchTest, ReportsAskForTheSpanOfTheFirstGapThroughToday) {
  struct Case {
    std::string externalId;
    std::string projectItem;
  };
  for (const Case& c : std::vector<Case>{{"org", ""}, {"proj_a", "&project_ids=proj_a"}}) {
    SCOPED_TRACE(c.externalId);
    fake().reset();
    quietService();
    fetch({query("tokens", QueryKind::total), query("cost", QueryKind::series)}, utcCalendar().at(0, 12),
          c.externalId);
    const std::string span = "start_time=" + seconds(-13) + "&end_time=" + seconds(1) + "&bucket_width=1d";
    const auto usage = sentTo(kOpenAIUsagePath);
    const auto costs = sentTo(kOpenAICostsPath);
    ASSERT_EQ(usage.size(), 1u);
    ASSERT_EQ(costs.size(), 1u);
    EXPECT_EQ(usage[0].query, span + "&limit=31" + c.projectItem + "&group_by=model");
    EXPECT_EQ(costs[0].query, span + "&limit=180" + c.projectItem + "&group_by=line_item");
    EXPECT_EQ(usage[0].header("authorization"), "Bearer sk-admin-abc");
    EXPECT_EQ(fake().requests()[0].path, kOpenAIUsagePath);  // usage before cost
    EXPECT_TRUE(cache->kv("openai:src_openai01:" + c.externalId + ":usage").has_value());
    EXPECT_TRUE(cache->kv("openai:src_openai01:" + c.externalId + ":cost").has_value());
  }
}

TEST_F(OpenAIFetchTest, OnlyTheNeededReportsAreRead) {
  struct Case {
    const char* name;
    std::vector<Query> queries;
    size_t usage;
    size_t costs;
  };
  for (const Case& c : std::vector<Case>{
           {"cost only",
            {query("cost", QueryKind::total), query("cost", QueryKind::list, "7d", "line_items")},
            0,
            1},
           {"no cost", {query("tokens", QueryKind::total), query("messages", QueryKind::series)}, 1, 0},
           {"nothing offered",
            {query("requests", QueryKind::total), query("sessions", QueryKind::series)},
            0,
            0},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    quietService();
    const auto results = fetch(c.queries);
    EXPECT_EQ(sentTo(kOpenAIUsagePath).size(), c.usage);
    EXPECT_EQ(sentTo(kOpenAICostsPath).size(), c.costs);
    EXPECT_EQ(results.size(), c.queries.size());
  }
  const auto results = fetch({query("requests", QueryKind::total)});
  EXPECT_EQ(results.at(query("requests", QueryKind::total).key()).error, kUnoffered);
}

TEST_F(OpenAIFetchTest, UsageBucketsFillTheUsageBook) {
  fake().reply("GET", kOpenAIHost, kOpenAIUsagePath,
               FakeReply::json(page(Json::array({
                   bucket(utcCalendar().day(0),
                          Json::array({usageRow("gpt-4o", 100, 30, 50, 4), usageRow(nullptr, 10, 20, 5, 1)})),
                   bucket(seconds(-1), Json::array({usageRow("gpt-4o", 1, 0, 2, 1)})),
                   {{"results", Json::array({usageRow("gpt-4o", 1000, 0, 0, 0)})}},
               }))));
  const Query tokens = query("tokens", QueryKind::total, "today");
  const Query tokensIn = query("tokens_in", QueryKind::total, "today");
  const Query cached = query("tokens_cache", QueryKind::total, "today");
  const Query output = query("tokens_out", QueryKind::total, "today");
  const Query messages = query("messages", QueryKind::total, "today");
  const Query byModel = query("messages", QueryKind::list, "today", "models");
  const Query tokensInByModel = query("tokens_in", QueryKind::list, "today", "models");
  const Query week = query("tokens", QueryKind::series, "7d");
  const auto results = fetch({tokens, tokensIn, cached, output, messages, byModel, tokensInByModel, week});

  EXPECT_EQ(results.at(tokens.key()).value, 165);
  EXPECT_EQ(results.at(tokens.key()).previous, 3);
  EXPECT_EQ(results.at(tokens.key()).unit, MetricUnit::tokens);
  EXPECT_EQ(results.at(tokensIn.key()).value, 70);  // the row with more cached than input adds 0
  EXPECT_EQ(results.at(cached.key()).value, 50);
  EXPECT_EQ(results.at(output.key()).value, 55);
  EXPECT_EQ(results.at(messages.key()).value, 5);
  EXPECT_EQ(labels(results.at(byModel.key())), (std::vector<std::string>{"gpt-4o=4", "unknown=1"}));
  EXPECT_EQ(results.at(tokensInByModel.key()).error, kUnoffered);
  EXPECT_EQ(results.at(week.key()).value, 168);
  EXPECT_EQ(results.at(week.key()).series->at(5).v, 3);

  const DayBook book = DayBook::load(*cache, "openai:src_openai01:org:usage");
  EXPECT_EQ(book.days.size(), 2u);
  EXPECT_EQ(book.days.at(utcCalendar().key(0)).by.at("models").at("unknown").at("tokens"), 15);
}

TEST_F(OpenAIFetchTest, CostBucketsKeepSignsAndTallyTheCurrency) {
  fake().reply(
      "GET", kOpenAIHost, kOpenAICostsPath,
      FakeReply::json(page(Json::array({bucket(
          utcCalendar().day(0), Json::array({costRow({{"value", 10.0}, {"currency", "usd"}}, "GPT-4o input"),
                                             costRow({{"value", -4.0}, {"currency", "usd"}}, "GPT-4o input"),
                                             costRow({{"value", "9"}, {"currency", "eur"}}),
                                             costRow({{"currency", "usd"}}, "No value")}))}))));
  const Query total = query("cost", QueryKind::total, "today");
  const Query items = query("cost", QueryKind::list, "today", "line_items");
  const Query byModel = query("cost", QueryKind::list, "today", "models");
  const auto results = fetch({total, items, byModel});
  EXPECT_EQ(results.at(total.key()).value, 15);
  EXPECT_EQ(results.at(total.key()).currency, "USD");
  EXPECT_EQ(results.at(total.key()).unit, MetricUnit::currency);
  EXPECT_EQ(labels(results.at(items.key())), (std::vector<std::string>{"Other=9", "GPT-4o input=6"}));
  EXPECT_EQ(results.at(items.key()).currency, "USD");
  EXPECT_EQ(results.at(byModel.key()).error, kUnoffered);
}

TEST_F(OpenAIFetchTest, TheCurrencyWithTheLargestAbsoluteTotalWins) {
  struct Case {
    const char* name;
    Json results;
    std::string currency;
  };
  for (const Case& c : std::vector<Case>{
           {"refund counts by size",
            Json::array({costRow({{"value", 1}, {"currency", "usd"}}),
                         costRow({{"value", -3}, {"currency", "eur"}})}),
            "EUR"},
           {"missing currency is usd",
            Json::array({costRow({{"value", 5}}), costRow({{"value", 4}, {"currency", "gbp"}})}), "USD"},
           {"a tie keeps the first code",
            Json::array(
                {costRow({{"value", 2}, {"currency", "usd"}}), costRow({{"value", 2}, {"currency", "eur"}})}),
            "EUR"},
           {"no cost results", Json::array(), "USD"},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    cache = std::make_shared<Cache>(Cache::inMemory);
    fake().reply("GET", kOpenAIHost, kOpenAICostsPath,
                 FakeReply::json(page(Json::array({bucket(utcCalendar().day(0), c.results)}))));
    const Query total = query("cost", QueryKind::total, "today");
    EXPECT_EQ(fetch({total}).at(total.key()).currency, c.currency);
  }
}

TEST_F(OpenAIFetchTest, ReportsArePagedAndLaterFetchesReadOnlyUnsettledDays) {
  Json first = page(Json::array({bucket(utcCalendar().day(-13), Json::array({usageRow("m", 1, 0, 0, 1)}))}));
  first["has_more"] = true;
  first["next_page"] = "page_2";
  Json rest = Json::array();
  for (int offset = -12; offset <= 0; ++offset)
    rest.push_back(bucket(utcCalendar().day(offset), Json::array({usageRow("m", 1, 0, 0, 1)})));
  fake().reply("GET", kOpenAIHost, kOpenAIUsagePath, FakeReply::json(first));
  fake().reply("GET", kOpenAIHost, kOpenAIUsagePath, FakeReply::json(page(rest)));
  const Query total = query("tokens", QueryKind::total);
  EXPECT_EQ(fetch({total}).at(total.key()).previous, 7);
  auto sent = sentTo(kOpenAIUsagePath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[1].query.ends_with("&group_by=model&page=page_2"));

  fake().reset();
  fake().reply("GET", kOpenAIHost, kOpenAIUsagePath,
               FakeReply::json(page(Json::array({bucket(utcCalendar().day(-2), Json::array()),
                                                 bucket(utcCalendar().day(-1), Json::array()),
                                                 bucket(utcCalendar().day(0), Json::array())}))));
  const auto again = fetch({total});
  sent = sentTo(kOpenAIUsagePath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].query.starts_with("start_time=" + seconds(-2) + "&"));
  EXPECT_EQ(again.at(total.key()).value, 4);  // the unsettled days came back without figures
  EXPECT_EQ(again.at(total.key()).previous, 7);
}

TEST_F(OpenAIFetchTest, AFailedReportFailsTheFetchAndKeepsItsBook) {
  quietService();
  fetch({query("tokens", QueryKind::total), query("cost", QueryKind::total)});
  const auto usageBefore = cache->kv("openai:src_openai01:org:usage");
  const auto costBefore = cache->kv("openai:src_openai01:org:cost");

  fake().reset();
  fake().reply("GET", kOpenAIHost, kOpenAIUsagePath,
               FakeReply::json(page(
                   Json::array({bucket(utcCalendar().day(0), Json::array({usageRow("m", 5, 0, 5, 1)}))}))));
  fake().reply("GET", kOpenAIHost, kOpenAICostsPath, FakeReply::rateLimited("30"));
  const MorviError error = thrownError([&] {
    fetch({query("tokens", QueryKind::total), query("cost", QueryKind::total)});
  });
  EXPECT_EQ(error.kind(), Kind::rateLimited);
  EXPECT_EQ(error.message(), "OpenAI is rate limiting requests.");
  EXPECT_EQ(error.retryAfter(), 30);
  EXPECT_NE(cache->kv("openai:src_openai01:org:usage"), usageBefore);  // refilled before the failure
  EXPECT_EQ(cache->kv("openai:src_openai01:org:cost"), costBefore);

  fake().reset();
  fake().reply("GET", kOpenAIHost, kOpenAIUsagePath, FakeReply::text("", 500));
  const MorviError usageError = thrownError([&] {
    fetch({query("cost", QueryKind::total), query("tokens", QueryKind::total)});
  });
  EXPECT_EQ(usageError.message(), "OpenAI answered 500.");
  EXPECT_TRUE(sentTo(kOpenAICostsPath).empty());
}

// A member of the wrong type would read as a smaller figure that replaces the day's history.
TEST_F(OpenAIFetchTest, ReportsOfTheWrongShapeFailAndKeepTheBooks) {
  const struct {
    const char* path;
    const char* metric;
    Json buckets;
  } cases[] = {
      {kOpenAIUsagePath, "tokens", Json::array({bucket("yesterday", Json::array())})},
      {kOpenAIUsagePath, "tokens", Json::array({bucket(utcCalendar().day(0), "none")})},
      {kOpenAIUsagePath, "tokens",
       Json::array({bucket(utcCalendar().day(0), Json::array({usageRow(7, 1, 0, 1, 1)}))})},
      {kOpenAIUsagePath, "tokens",
       Json::array({bucket(utcCalendar().day(0), Json::array({Json{{"input_tokens", Json::array()}}}))})},
      {kOpenAICostsPath, "cost",
       Json::array({bucket(utcCalendar().day(0), Json::array({costRow(5, "Not an amount")}))})},
      {kOpenAICostsPath, "cost",
       Json::array({bucket(utcCalendar().day(0), Json::array({costRow({{"value", "ten"}})}))})},
      {kOpenAICostsPath, "cost",
       Json::array(
           {bucket(utcCalendar().day(0), Json::array({costRow({{"value", 1}, {"currency", 840}})}))})},
  };
  quietService();
  fetch({query("tokens", QueryKind::total), query("cost", QueryKind::total)});
  const auto usageBefore = cache->kv("openai:src_openai01:org:usage");
  const auto costBefore = cache->kv("openai:src_openai01:org:cost");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buckets.dump());
    fake().reset();
    fake().reply("GET", kOpenAIHost, c.path, FakeReply::json(page(c.buckets)));
    const MorviError error = thrownError([&] { fetch({query(c.metric, QueryKind::total)}); });
    EXPECT_EQ(error.kind(), Kind::provider);
    EXPECT_EQ(error.message(), "The provider sent an unexpected reply.");
    EXPECT_EQ(cache->kv("openai:src_openai01:org:usage"), usageBefore);
    EXPECT_EQ(cache->kv("openai:src_openai01:org:cost"), costBefore);
  }
}

TEST_F(OpenAIFetchTest, AMissingKeyFailsBeforeAnyRequest) {
  FetchContext ctx = context();
  ctx.secrets.clear();
  const MorviError error =
      thrownError([&] { connector.fetch(project(), {query("tokens", QueryKind::total)}, ctx); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The OpenAI key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

TEST(OpenAISpanTest, WholeSecondsAndOptionalProject) {
  EXPECT_EQ(openai::span(86400.75, 172800.0, "31", "org", "model"), (QueryItems{{"start_time", "86400"},
                                                                                {"end_time", "172800"},
                                                                                {"bucket_width", "1d"},
                                                                                {"limit", "31"},
                                                                                {"group_by", "model"}}));
  EXPECT_EQ(openai::span(0, 86400, "180", "proj_x", "line_item"), (QueryItems{{"start_time", "0"},
                                                                              {"end_time", "86400"},
                                                                              {"bucket_width", "1d"},
                                                                              {"limit", "180"},
                                                                              {"project_ids", "proj_x"},
                                                                              {"group_by", "line_item"}}));
  // An instant without a whole-second form is left out rather than sent as a wrapped number.
  EXPECT_EQ(openai::span(std::nan(""), 1e300, "31", "org", "model"),
            (QueryItems{{"bucket_width", "1d"}, {"limit", "31"}, {"group_by", "model"}}));
}

}  // namespace morvi::openai_test
