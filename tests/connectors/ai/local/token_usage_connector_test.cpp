#include "connectors/ai/local/token_usage_connector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connectors/ai/local/local_usage_answers.h"
#include "connectors/ai/local/local_usage_fixture.h"
#include "core/model/morvi_error.h"
#include "support/thrown_error.h"

namespace morvi::local_test {

namespace fs = std::filesystem;

TEST(TokenUsageConnectorTest, Catalogue) {
  const LogEnvironment logs;
  const ScopedEnv env{{"CODEX_HOME", "/elsewhere"}, {"MORVI_CLAUDE_DIR", "/logs"}};
  const TokenUsageConnector claude(UsageTool::claude);
  const TokenUsageConnector codex(UsageTool::codex);

  EXPECT_EQ(claude.info().id, "claude");
  EXPECT_EQ(claude.info().name, "Claude Code usage");
  EXPECT_EQ(claude.info().blurb, "Tokens in and out, cache tokens and estimated cost, by model and project");
  EXPECT_EQ(claude.info().help,
            "Reads the session logs Claude Code keeps in ~/.claude/projects. Nothing leaves this computer. "
            "Cost is an "
            "estimate at API prices; a subscription plan is not billed per token.");
  EXPECT_EQ(codex.info().id, "codex");
  EXPECT_EQ(codex.info().name, "Codex usage");
  EXPECT_EQ(codex.info().blurb, "Tokens and estimated cost by model, plus your limit windows");
  EXPECT_EQ(
      codex.info().help,
      "Reads the session logs Codex keeps in ~/.codex/sessions. Nothing leaves this computer. Cost is an "
      "estimate at API prices; a subscription plan is not billed per token.");

  for (const auto* connector : {&claude, &codex}) {
    const ProviderInfo& info = connector->info();
    EXPECT_EQ(connectText(info.connect), "local");
    EXPECT_TRUE(info.fields.empty());
    EXPECT_FALSE(info.realtime);
    EXPECT_EQ(info.limits, (ProviderLimits{1, std::nullopt, false}));
    std::vector<std::string> metrics;
    for (const auto& metric : info.metrics) metrics.push_back(metric.id);
    EXPECT_EQ(metrics, (std::vector<std::string>{"tokens", "cost", "tokens_in", "tokens_out", "tokens_cache",
                                                 "messages"}));
    EXPECT_EQ(info.metric("tokens")->kinds, (std::vector<std::string>{"total", "series", "limit"}));
    EXPECT_EQ(info.metric("cost")->unit, MetricUnit::currency);
    EXPECT_TRUE(info.metric("cost")->sensitive);
    EXPECT_EQ(info.metric("messages")->name, "Requests");
    EXPECT_EQ(info.metric("messages")->unit, MetricUnit::count);
    ASSERT_EQ(info.dimensions.size(), 2u);
    EXPECT_EQ(info.dimensions[0], (DimensionDef{"models", "By model", {"tokens", "cost"}}));
    EXPECT_EQ(info.dimensions[1], (DimensionDef{"projects", "By project", {"tokens", "cost"}}));
  }

  EXPECT_EQ(codex.listProjects({}),
            (std::vector<RemoteProject>{{"all", "Codex", "All sessions on this computer", {}}}));
  EXPECT_EQ(claude.listProjects({}).at(0).name, "Claude Code");
  EXPECT_EQ(thrownError([&] {
              claude.connect({{"key", "x"}});
            }).message(),
            "This source does not take a key.");
  EXPECT_EQ(claude.dashboardURL({}, {}), std::nullopt);

  EXPECT_EQ(usageToolFromId("claude"), UsageTool::claude);
  EXPECT_EQ(usageToolFromId("codex"), UsageTool::codex);
  EXPECT_EQ(usageToolFromId("Claude"), std::nullopt);
  EXPECT_EQ(usageToolFromId("cursor"), std::nullopt);
}

class TokenUsageFetchTest : public testing::Test {
 protected:
  TokenUsageFetchTest() {
    ctx_.cache = std::make_shared<Cache>(Cache::inMemory);
    ctx_.now = kNow;
    ctx_.settings.tokenAccess = true;
  }

  std::map<std::string, QueryResult> fetch(UsageTool tool, const std::vector<Query>& queries) const {
    return TokenUsageConnector(tool).fetch({}, queries, ctx_);
  }

  static Query query(const char* metric, QueryKind kind, const char* range,
                     std::optional<std::string> dimension = std::nullopt) {
    return {"prj_1", metric, kind, range, std::move(dimension)};
  }

  LogEnvironment logs_;
  fs::path root_ = fs::canonical(makeTempFolder("logs"));
  ScopedEnv env_{{"MORVI_CLAUDE_DIR", root_.string()}, {"MORVI_CODEX_DIR", root_.string()}};
  TimeZoneGuard zone_{"Europe/Berlin"};  // kNow is 14:00 there
  TestPrices prices_;
  FetchContext ctx_;
};

TEST_F(TokenUsageFetchTest, NothingIsReadWithoutPermission) {
  writeLog(root_ / "a.jsonl", claudeLine({"msg_1", kNow - kHour, 100, 10}), kNow - 60);
  ctx_.settings.tokenAccess = false;
  const auto error =
      thrownError([&] { fetch(UsageTool::claude, {query("tokens", QueryKind::total, "7d")}); });
  EXPECT_EQ(error.kind(), MorviError::Kind::auth);
  EXPECT_EQ(error.message(), "Allow Morvilane to read the usage logs first.");
  EXPECT_EQ(ctx_.cache->usageCount("claude"), 0);
  EXPECT_TRUE(ctx_.cache->fileStates("/").empty());
}

TEST_F(TokenUsageFetchTest, ToolWithoutLogFolders) {
  const ScopedEnv env{{"MORVI_CODEX_DIR", (root_ / "missing").string()}};
  const auto error = thrownError([&] { fetch(UsageTool::codex, {}); });
  EXPECT_EQ(error.kind(), MorviError::Kind::provider);
  EXPECT_EQ(error.message(), "Codex has not written any session logs on this computer.");
}

TEST_F(TokenUsageFetchTest, EmptyBatchStillScans) {
  writeLog(root_ / "a.jsonl", claudeLine({"msg_1", kNow - kHour, 100, 10}), kNow - 60);
  EXPECT_TRUE(fetch(UsageTool::claude, {}).empty());
  EXPECT_EQ(ctx_.cache->usageCount("claude"), 1);
}

TEST_F(TokenUsageFetchTest, ClaudeAnswers) {
  writeLog(root_ / "p" / "today.jsonl",
           claudeLine({"msg_t1", kNow - kHour, 100, 10, 1000, 0, "test-model-4", "/w/alpha"}) +
               claudeLine({"msg_t2", kNow - kHour / 2, 200, 20, 0, 100, "test-lite", "/w/beta"}),
           kNow - 60);
  writeLog(root_ / "p" / "older.jsonl",
           claudeLine({"msg_y", kNow - kDay, 1000, 100, 0, 0, "test-model-4", "/w/alpha"}) +
               claudeLine({"msg_o", kNow - 9 * kDay, 5000, 0, 0, 0, "test-lite", "/w/beta"}),
           kNow - kDay);
  // Costs: msg_t1 100×2 + 10×10 + 1000×0.5; msg_t2 200×1 + 20×4 + 100×1.25; msg_y 1000×2 + 100×10.
  constexpr double kToday = 1205 / 1e6;
  constexpr double kYesterday = 3000 / 1e6;

  const std::vector<Query> queries{
      query("tokens", QueryKind::total, "7d"),
      query("messages", QueryKind::total, "yesterday"),
      query("cost", QueryKind::series, "7d"),
      query("tokens", QueryKind::list, "7d", "projects"),
      query("cost", QueryKind::list, "7d", "models"),
      query("tokens_in", QueryKind::list, "yesterday"),
      query("tokens_cache", QueryKind::list, "yesterday"),
      query("tokens", QueryKind::limit, "today"),
      query("tokens", QueryKind::realtime, "today"),
      query("visitors", QueryKind::total, "7d"),
  };
  const auto results = fetch(UsageTool::claude, queries);
  ASSERT_EQ(results.size(), queries.size());
  const auto result = [&](size_t i) { return results.at(queries[i].key()); };

  EXPECT_EQ(result(0).status, "ok");
  EXPECT_EQ(result(0).value, 1110 + 320 + 1100);
  EXPECT_EQ(result(0).previous, 5000);
  EXPECT_EQ(result(0).unit, MetricUnit::tokens);
  EXPECT_EQ(result(0).currency, std::nullopt);
  EXPECT_EQ(result(0).note, std::nullopt);

  EXPECT_EQ(result(1).value, 1);
  EXPECT_EQ(result(1).previous, 0);
  EXPECT_EQ(result(1).unit, MetricUnit::count);

  const QueryResult cost = result(2);
  EXPECT_EQ(cost.currency, "USD");
  EXPECT_EQ(cost.unit, MetricUnit::currency);
  ASSERT_TRUE(cost.series);
  ASSERT_EQ(cost.series->size(), 7u);
  EXPECT_NEAR(cost.series->at(6).v, kToday, 1e-12);
  EXPECT_NEAR(cost.series->at(5).v, kYesterday, 1e-12);
  EXPECT_EQ(cost.series->at(6).t, kNow - 14 * kHour);  // midnight in Berlin
  EXPECT_NEAR(*cost.value, kToday + kYesterday, 1e-12);
  EXPECT_EQ(cost.previous, std::nullopt);

  EXPECT_EQ(result(3).status, "ok");
  EXPECT_EQ(result(3).rows, (std::vector<Row>{{"alpha", 2210, {}}, {"beta", 320, {}}}));
  EXPECT_EQ(result(3).value, std::nullopt);
  EXPECT_EQ(result(3).asOf, kNow);
  ASSERT_TRUE(result(4).rows);
  ASSERT_EQ(result(4).rows->size(), 2u);
  EXPECT_EQ(result(4).rows->at(0).label, "test-model-4");
  EXPECT_NEAR(result(4).rows->at(0).value, 800 / 1e6 + kYesterday, 1e-12);
  EXPECT_EQ(result(4).rows->at(1).label, "test-lite");
  EXPECT_EQ(result(4).currency, "USD");
  EXPECT_EQ(result(5).rows, (std::vector<Row>{{"test-model-4", 1000, {}}}));
  EXPECT_EQ(result(6).status, "empty");
  EXPECT_EQ(result(6).rows, std::vector<Row>{});

  const QueryResult limit = result(7);
  EXPECT_EQ(limit.status, "ok");
  EXPECT_EQ(limit.unit, MetricUnit::percent);
  EXPECT_EQ(limit.asOf, kNow);
  ASSERT_TRUE(limit.limits);
  ASSERT_EQ(limit.limits->size(), 1u);
  EXPECT_EQ(limit.limits->at(0).name, "Current 5-hour session");
  EXPECT_EQ(limit.limits->at(0).resetsAt, kNow - kHour + 5 * kHour);
  EXPECT_EQ(limit.limits->at(0).tokens, 1110 + 320);
  EXPECT_NEAR(*limit.limits->at(0).cost, kToday, 1e-12);

  for (size_t i : {8, 9}) {
    EXPECT_EQ(result(i).status, "error");
    EXPECT_EQ(result(i).error, "This source does not offer that metric in this shape.");
    EXPECT_EQ(result(i).unit, MetricUnit::count);
  }
}

TEST_F(TokenUsageFetchTest, QuietWindowOfAToolWithHistoryIsZeroNotEmpty) {
  const Query series = query("tokens", QueryKind::series, "7d");
  EXPECT_EQ(fetch(UsageTool::claude, {series}).at(series.key()).status, "empty");
  writeLog(root_ / "a.jsonl", claudeLine({"msg_1", kNow - 20 * kDay, 100, 10}), kNow - 20 * kDay);
  const auto result = fetch(UsageTool::claude, {series}).at(series.key());
  EXPECT_EQ(result.status, "ok");
  EXPECT_EQ(result.value, 0);
}

TEST_F(TokenUsageFetchTest, CodexAnswersAndLimitWindows) {
  const OrderedJson limits{
      {"primary", {{"used_percent", 30}, {"window_minutes", 300}, {"resets_at", kNow + kHour}}},
      {"secondary", {{"used_percent", 70}, {"window_minutes", 10080}, {"resets_at", kNow - 1}}}};
  writeLog(root_ / "2025" / "06" / "15" / "rollout-a.jsonl",
           codexTurnContext("test-model-5", "/w/alpha") +
               codexTokenCount(kNow - kHour, 1000, 400, 50, 1050, limits) +
               codexTokenCount(kNow - kHour + 5, 1000, 400, 50, 1050, limits),
           kNow - 60);
  const std::vector<Query> queries{query("tokens", QueryKind::total, "today"),
                                   query("tokens", QueryKind::limit, "today"),
                                   query("tokens_cache", QueryKind::total, "today")};
  const auto results = fetch(UsageTool::codex, queries);
  EXPECT_EQ(results.at(queries[0].key()).value, 1050);
  EXPECT_EQ(results.at(queries[2].key()).value, 400);
  EXPECT_EQ(results.at(queries[1].key()).limits,
            (std::vector<LimitWindow>{{"5-hour limit", 30, kNow + kHour, 300, {}, {}},
                                      {"Weekly limit", 0, {}, 10080, {}, {}}}));
}

TEST(LocalUsageAnswersTest, UnfinishedScanNotesEveryAnswerButLimits) {
  const TokenUsageConnector connector(UsageTool::codex);
  const Cache cache(Cache::inMemory);
  // Stopped inside the week asked: yesterday's files and older are not all read.
  const UsageScanner::Outcome unfinished{3, 0, kNow - kDay};
  for (const QueryKind kind : {QueryKind::total, QueryKind::series, QueryKind::list, QueryKind::limit}) {
    SCOPED_TRACE(std::string(queryKindName(kind)));
    const Query query{"prj_1", "tokens", kind, "7d", std::nullopt};
    const auto result = LocalUsageAnswers::answer(connector.info(), UsageTool::codex, query, cache, kNow,
                                                  Days::utc(), unfinished);
    if (kind == QueryKind::limit) {
      EXPECT_EQ(result.note, std::nullopt);
      EXPECT_EQ(result.status, "empty");
    } else if (kind == QueryKind::series) {
      EXPECT_EQ(
          result.note,
          "Still reading older sessions; totals will grow and the chart starts at the first day read whole.");
    } else {
      EXPECT_EQ(result.note, "Still reading older sessions; totals will grow.");
    }
  }
}

}  // namespace morvi::local_test
