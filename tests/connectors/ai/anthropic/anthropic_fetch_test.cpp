#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/ai/anthropic/anthropic_api.h"
#include "connectors/ai/anthropic/anthropic_fixture.h"
#include "connectors/shared/day_book.h"
#include "core/support/http.h"
#include "support/thrown_error.h"

namespace morvi::anthropic_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

const std::string kUnoffered = "This source does not offer that metric in this shape.";

Json usageRow(Json model, double input, double output, double cacheRead, Json creation = nullptr) {
  Json row = {
      {"uncached_input_tokens", input}, {"output_tokens", output}, {"cache_read_input_tokens", cacheRead}};
  if (!model.is_null()) row["model"] = model;
  if (!creation.is_null()) row["cache_creation"] = creation;
  return row;
}

Json costRow(Json amount, Json model, Json description, Json workspace = nullptr) {
  Json row = {{"amount", amount}, {"currency", "USD"}};
  if (!model.is_null()) row["model"] = model;
  if (!description.is_null()) row["description"] = description;
  if (!workspace.is_null()) row["workspace_id"] = workspace;
  return row;
}

std::vector<std::string> labels(const QueryResult& result) {
  std::vector<std::string> out;
  for (const auto& row : result.rows.value_or(std::vector<Row>{})) out.push_back(row.label);
  return out;
}

using AnthropicFetchTest = AnthropicTest;

TEST_F(AnthropicFetchTest, OnlyTheNeededReportsAreRead) {
  struct Case {
    const char* name;
    std::vector<Query> queries;
    size_t usage;
    size_t cost;
  };
  for (const Case& c : std::vector<Case>{
           {"tokens and cost", {query("tokens", QueryKind::total), query("cost", QueryKind::total)}, 1, 1},
           {"input tokens", {query("tokens_in", QueryKind::series)}, 1, 0},
           {"cost", {query("cost", QueryKind::list, "7d", "models")}, 0, 1},
           {"messages", {query("messages", QueryKind::total)}, 0, 0},
           {"realtime tokens", {query("tokens", QueryKind::realtime)}, 1, 0},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    quietService();
    const auto results = fetch(c.queries);
    EXPECT_EQ(sentTo(kAnthropicUsagePath).size(), c.usage);
    EXPECT_EQ(sentTo(kAnthropicCostPath).size(), c.cost);
    ASSERT_EQ(results.size(), c.queries.size());
    if (c.usage + c.cost == 0 || c.queries[0].kind == QueryKind::realtime) {
      EXPECT_EQ(results.at(c.queries[0].key()).error, kUnoffered);
    }
  }
}

TEST_F(AnthropicFetchTest, RequestsCarryTheSpanAndTheWorkspace) {
  struct Case {
    std::string externalId;
    std::string usageTail;
    std::string costTail;
  };
  const std::string group = HTTP::encode("group_by[]");
  for (const Case& c : std::vector<Case>{
           {"org", "&" + group + "=model", "&" + group + "=description"},
           {"wrkspc_a", "&" + group + "=model&" + HTTP::encode("workspace_ids[]") + "=wrkspc_a",
            "&" + group + "=description&" + group + "=workspace_id"},
       }) {
    SCOPED_TRACE(c.externalId);
    fake().reset();
    quietService();
    fetch({query("tokens", QueryKind::total), query("cost", QueryKind::total)}, c.externalId);
    const std::string span = "starting_at=" + HTTP::encode(stamp(-13)) +
                             "&ending_at=" + HTTP::encode(stamp(1)) + "&bucket_width=1d&limit=31";
    const auto usage = sentTo(kAnthropicUsagePath);
    const auto cost = sentTo(kAnthropicCostPath);
    ASSERT_EQ(usage.size(), 1u);
    ASSERT_EQ(cost.size(), 1u);
    EXPECT_EQ(usage[0].query, span + c.usageTail);
    EXPECT_EQ(cost[0].query, span + c.costTail);
    EXPECT_EQ(fake().requests()[0].path, kAnthropicUsagePath);
    for (const auto& request : fake().requests()) {
      EXPECT_EQ(request.header("x-api-key"), "sk-ant-admin01-abc");
      EXPECT_EQ(request.header("anthropic-version"), "2026-10-21");
    }
    EXPECT_TRUE(cache->kv("anthropic:src_anthro01:" + c.externalId + ":usage").has_value());
    EXPECT_TRUE(cache->kv("anthropic:src_anthro01:" + c.externalId + ":cost").has_value());
  }
  EXPECT_EQ(
      anthropic::span(utcCalendar().day(-2), utcCalendar().day(1)),
      (QueryItems{
          {"starting_at", stamp(-2)}, {"ending_at", stamp(1)}, {"bucket_width", "1d"}, {"limit", "31"}}));
}

TEST_F(AnthropicFetchTest, UsageRowsFillTheUsageBook) {
  const Json creation = {{"ephemeral_1h_input_tokens", 3}, {"ephemeral_5m_input_tokens", "4"}};
  fake().reply("GET", kAnthropicHost, kAnthropicUsagePath,
               FakeReply::json(page(Json::array({
                   bucket(stamp(0), Json::array({usageRow("claude-opus", 100, 50, 10, creation),
                                                 usageRow(nullptr, 1, 2, 5)})),
                   bucket(stamp(-1), Json::array({usageRow("claude-opus", 1000, 0, 0)})),
                   bucket(stamp(-1), Json::array({usageRow("claude-opus", 9, 0, 0)})),  // same day: replaces
                   bucket(nullptr, Json::array({usageRow("claude-opus", 1000, 0, 0)})),
                   bucket("soon", Json::array({usageRow("claude-opus", 1000, 0, 0)})),
               }))));
  const Query tokens = query("tokens", QueryKind::total, "today");
  const Query input = query("tokens_in", QueryKind::total, "today");
  const Query output = query("tokens_out", QueryKind::total, "today");
  const Query cached = query("tokens_cache", QueryKind::total, "today");
  const Query byModel = query("tokens", QueryKind::list, "today", "models");
  const Query inputByModel = query("tokens_in", QueryKind::list, "today", "models");
  const auto results = fetch({tokens, input, output, cached, byModel, inputByModel});
  EXPECT_EQ(results.at(tokens.key()).value, 175);  // 100 + 50 + 17, and 1 + 2 + 5
  EXPECT_EQ(results.at(tokens.key()).previous, 9);
  EXPECT_EQ(results.at(input.key()).value, 101);
  EXPECT_EQ(results.at(output.key()).value, 52);
  EXPECT_EQ(results.at(cached.key()).value, 22);
  EXPECT_EQ(labels(results.at(byModel.key())), (std::vector<std::string>{"claude-opus", "unknown"}));
  EXPECT_EQ(results.at(byModel.key()).rows->at(1).value, 8);
  EXPECT_EQ(results.at(inputByModel.key()).error, kUnoffered);
  EXPECT_EQ(DayBook::load(*cache, "anthropic:src_anthro01:org:usage").days.size(), 2u);
}

TEST_F(AnthropicFetchTest, CostRowsAreDollarsByModelOrDescription) {
  fake().replyAlways(
      "GET", kAnthropicHost, kAnthropicCostPath,
      FakeReply::json(page(Json::array({bucket(
          stamp(0), Json::array({costRow(1234.5, "claude-opus", "Claude Opus usage", "wrkspc_a"),
                                 costRow("1234.5", nullptr, "Web search", "wrkspc_a"),
                                 costRow(100, nullptr, nullptr, "wrkspc_b"), costRow(-50, nullptr, nullptr),
                                 costRow(nullptr, "claude-haiku", nullptr, "wrkspc_a")}))}))));
  const Query total = query("cost", QueryKind::total, "today");
  const Query byModel = query("cost", QueryKind::list, "today", "models");
  struct Case {
    std::string externalId;
    double total;
    std::vector<std::string> labels;
  };
  for (const Case& c : std::vector<Case>{{"org", 25.19, {"Web search", "claude-opus", "Other"}},
                                         {"wrkspc_a", 24.69, {"Web search", "claude-opus"}}}) {
    SCOPED_TRACE(c.externalId);
    const auto results = fetch({total, byModel}, c.externalId);
    EXPECT_NEAR(*results.at(total.key()).value, c.total, 1e-9);
    EXPECT_EQ(results.at(total.key()).currency, "USD");
    EXPECT_EQ(labels(results.at(byModel.key())), c.labels);
  }
}

TEST_F(AnthropicFetchTest, ARateLimitedCostReportKeepsTheCostBookAndTheRefilledUsageBook) {
  quietService();
  fetch({query("tokens", QueryKind::total), query("cost", QueryKind::total)});
  const auto usageBefore = cache->kv("anthropic:src_anthro01:org:usage");
  const auto costBefore = cache->kv("anthropic:src_anthro01:org:cost");

  fake().reset();
  fake().reply("GET", kAnthropicHost, kAnthropicUsagePath,
               FakeReply::json(page(Json::array({bucket(stamp(0), Json::array({usageRow("m", 1, 1, 1)}))}))));
  Json firstCostPage = page(Json::array({bucket(stamp(-2), Json::array({costRow(100, "m", nullptr)}))}));
  firstCostPage["has_more"] = true;
  firstCostPage["next_page"] = "page_2";
  fake().reply("GET", kAnthropicHost, kAnthropicCostPath, FakeReply::json(firstCostPage));
  fake().reply("GET", kAnthropicHost, kAnthropicCostPath, FakeReply::rateLimited("60"));
  const MorviError error = thrownError([&] {
    fetch({query("tokens", QueryKind::total), query("cost", QueryKind::total)});
  });
  EXPECT_EQ(error.kind(), Kind::rateLimited);
  EXPECT_EQ(error.message(), "Anthropic is rate limiting requests.");
  EXPECT_EQ(error.retryAfter(), 60);
  EXPECT_NE(cache->kv("anthropic:src_anthro01:org:usage"), usageBefore);
  EXPECT_EQ(cache->kv("anthropic:src_anthro01:org:cost"), costBefore);
  const auto costPages = sentTo(kAnthropicCostPath);
  ASSERT_EQ(costPages.size(), 2u);
  EXPECT_TRUE(costPages[1].query.ends_with("&page=page_2"));
}

TEST_F(AnthropicFetchTest, AFailedUsageReportSkipsTheCostReport) {
  fake().reply("GET", kAnthropicHost, kAnthropicUsagePath,
               FakeReply::json({{"error", {{"message", "bad"}}}}, 401));
  const MorviError error = thrownError([&] {
    fetch({query("cost", QueryKind::total), query("tokens", QueryKind::total)});
  });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "Anthropic refused the credentials: bad");
  EXPECT_TRUE(sentTo(kAnthropicCostPath).empty());
  EXPECT_FALSE(cache->kv("anthropic:src_anthro01:org:usage").has_value());
}

// A member of the wrong type would read as a smaller figure that replaces the day's history.
TEST_F(AnthropicFetchTest, ReportsOfTheWrongShapeFailAndKeepTheBooks) {
  const struct {
    const char* path;
    const char* metric;
    Json buckets;
  } cases[] = {
      {kAnthropicUsagePath, "tokens", Json::array({bucket(42, Json::array())})},
      {kAnthropicUsagePath, "tokens", Json::array({bucket(stamp(0), nullptr)})},
      {kAnthropicUsagePath, "tokens",
       Json::array({bucket(stamp(0), Json::array({usageRow(nullptr, 1, 1, 1, "none")}))})},
      {kAnthropicUsagePath, "tokens",
       Json::array({bucket(stamp(0), Json::array({Json{{"output_tokens", Json::object()}}}))})},
      {kAnthropicCostPath, "cost",
       Json::array({bucket(stamp(0), Json::array({costRow("a lot", "claude-opus", nullptr)}))})},
      {kAnthropicCostPath, "cost", Json::array({bucket(stamp(0), Json::array({costRow(1, 7, nullptr)}))})},
  };
  quietService();
  fetch({query("tokens", QueryKind::total), query("cost", QueryKind::total)});
  const auto usageBefore = cache->kv("anthropic:src_anthro01:org:usage");
  const auto costBefore = cache->kv("anthropic:src_anthro01:org:cost");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buckets.dump());
    fake().reset();
    fake().reply("GET", kAnthropicHost, c.path, FakeReply::json(page(c.buckets)));
    const MorviError error = thrownError([&] { fetch({query(c.metric, QueryKind::total)}); });
    EXPECT_EQ(error.kind(), Kind::provider);
    EXPECT_EQ(error.message(), "The provider sent an unexpected reply.");
    EXPECT_EQ(cache->kv("anthropic:src_anthro01:org:usage"), usageBefore);
    EXPECT_EQ(cache->kv("anthropic:src_anthro01:org:cost"), costBefore);
  }
}

TEST_F(AnthropicFetchTest, AMissingKeyFailsBeforeAnyRequest) {
  FetchContext ctx = context();
  ctx.secrets.clear();
  const MorviError error =
      thrownError([&] { connector.fetch(project(), {query("tokens", QueryKind::total)}, ctx); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The Anthropic key is missing.");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace morvi::anthropic_test
