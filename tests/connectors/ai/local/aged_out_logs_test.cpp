#include "connectors/ai/local/aged_out_logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connectors/ai/local/local_usage_answers.h"
#include "connectors/ai/local/local_usage_fixture.h"
#include "connectors/ai/local/token_usage_connector.h"
#include "support/test_calendar.h"

namespace morvi::local_test {

namespace fs = std::filesystem;

// A steady Codex user: one session a day at 10:00, one call of 1,000 output tokens, filed by its
// day below the sessions folder as Codex files it, and last written a minute after the call.
class AgedOutLogsTest : public testing::Test {
 protected:
  // The session of day T + `day`, where Codex files it, or where it moves it once archived.
  fs::path sessionFile(int day, bool archived) const {
    const std::string date = calendar_.key(day);
    const std::string name = "rollout-" + date + ".jsonl";
    if (archived) return codexHome_ / "archived_sessions" / name;
    return codexHome_ / "sessions" / date.substr(0, 4) / date.substr(5, 2) / date.substr(8, 2) / name;
  }

  void writeSession(int day) const {
    const double start = calendar_.at(day, 10);
    const std::string cwd = "/home/ann/app";
    writeLog(sessionFile(day, false),
             codexSessionMeta(cwd, start) + codexTurnContext("test-model-5", cwd, start) +
                 codexTokenCount(start + 60, 0, 0, 1000, 1000),
             start + 61);
  }

  // A fetch at 14:00 of day T + `day`, on the cache file as a new start of the program opens it.
  std::map<std::string, QueryResult> fetchOn(int day, const std::vector<Query>& queries) const {
    FetchContext ctx;
    ctx.cache = std::make_shared<Cache>(cacheFile_);
    ctx.now = calendar_.at(day, 14);
    ctx.settings.tokenAccess = true;
    return TokenUsageConnector(UsageTool::codex).fetch({}, queries, ctx);
  }

  LogEnvironment logs_;
  fs::path codexHome_ = fs::canonical(makeTempFolder("codex-home"));
  ScopedEnv env_{{"CODEX_HOME", codexHome_.string()}};
  TimeZoneGuard zone_{"Europe/Berlin"};
  TestCalendar calendar_{"2025-06-15", "Europe/Berlin"};
  TestPrices prices_;
  fs::path cacheFile_ = makeTempFolder("cache") / "cache.sqlite";
};

// Files last written more than 100 days before a fetch are never read, so a 90-day card's period
// before (days T-179 to T-90) is read whole only where the logs do not reach further back than the
// files the scans read. Such a card has no previous value then, for every figure; a card whose
// period before was read whole keeps its comparison, and days a first fetch read stay read when
// they are old by a later one, also after Codex archived their sessions.
TEST_F(AgedOutLogsTest, CardsCompareOnlyWithPeriodsTheLogsWereReadFor) {
  struct Case {
    const char* name;
    int historyDays;            // sessions on the days up to the first fetch, day T the last
    std::optional<int> later;   // a later fetch, that many days after the first, with a session each day
    bool archiveOld = false;    // before the later fetch, sessions older than 100 days move to the archive
    std::optional<double> ninetyDaysBefore;  // sessions; none: no comparison
    std::optional<std::string> ninetyDaysNote;
  };
  using LocalUsageAnswers::agedOutNoComparison;
  const Case cases[] = {
      {"a steady user for 199 days", 199, std::nullopt, false, std::nullopt, agedOutNoComparison},
      {"logs all within 100 days", 95, std::nullopt, false, 5, std::nullopt},
      {"a later fetch after logs older than 100 days", 199, 40, false, std::nullopt, agedOutNoComparison},
      {"a later fetch after the first read every log", 95, 40, false, 45, std::nullopt},
      {"a later fetch after Codex archived what the first read", 95, 40, true, 45, std::nullopt},
  };
  struct Figure {
    const char* metric;
    double perSession;
  };
  // Cost: 1,000 output tokens at 10 per million.
  const Figure figures[] = {{"tokens_out", 1000}, {"tokens", 1000}, {"cost", 0.01}, {"messages", 1}};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(codexHome_);
    fs::remove(cacheFile_);
    for (int day = 1 - c.historyDays; day <= 0; ++day) writeSession(day);
    int fetchDay = 0;
    fetchOn(fetchDay, {});
    if (c.later) {
      for (int day = 1; day <= *c.later; ++day) writeSession(day);
      fetchDay = *c.later;
      if (c.archiveOld) {
        for (int day = 1 - c.historyDays; day < fetchDay - 100; ++day) {
          fs::create_directories(sessionFile(day, true).parent_path());
          fs::rename(sessionFile(day, false), sessionFile(day, true));
        }
      }
    }

    std::vector<Query> queries;
    for (const Figure& figure : figures) {
      queries.push_back({"prj_1", figure.metric, QueryKind::total, "90d", std::nullopt});
      queries.push_back({"prj_1", figure.metric, QueryKind::total, "30d", std::nullopt});
    }
    const Query chart{"prj_1", "tokens_out", QueryKind::series, "90d", std::nullopt};
    queries.push_back(chart);
    const auto results = fetchOn(fetchDay, queries);

    for (size_t i = 0; i < std::size(figures); ++i) {
      const Figure& figure = figures[i];
      SCOPED_TRACE(figure.metric);
      const QueryResult& ninety = results.at(queries[2 * i].key());
      EXPECT_NEAR(*ninety.value, 90 * figure.perSession, 1e-9);
      if (c.ninetyDaysBefore) {
        ASSERT_TRUE(ninety.previous);
        EXPECT_NEAR(*ninety.previous, *c.ninetyDaysBefore * figure.perSession, 1e-9);
      } else {
        EXPECT_EQ(ninety.previous, std::nullopt);
      }
      EXPECT_EQ(ninety.note, c.ninetyDaysNote);

      const QueryResult& thirty = results.at(queries[2 * i + 1].key());
      EXPECT_NEAR(*thirty.value, 30 * figure.perSession, 1e-9);
      ASSERT_TRUE(thirty.previous);
      EXPECT_NEAR(*thirty.previous, 30 * figure.perSession, 1e-9);
      EXPECT_EQ(thirty.note, std::nullopt);
    }

    const QueryResult& days = results.at(chart.key());
    ASSERT_TRUE(days.series);
    EXPECT_EQ(days.series->size(), 90u);
    for (const Point& point : *days.series) EXPECT_EQ(point.v, 1000);
    EXPECT_EQ(days.note, std::nullopt);
  }
}

}  // namespace morvi::local_test
