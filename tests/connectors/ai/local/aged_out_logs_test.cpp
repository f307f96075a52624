#include "connectors/ai/local/aged_out_logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/ai/local/local_usage_answers.h"
#include "connectors/ai/local/local_usage_fixture.h"
#include "connectors/ai/local/token_usage_connector.h"
#include "support/test_calendar.h"

namespace morvi::local_test {

namespace fs = std::filesystem;

// A steady user: one session a day at 10:00, filed where the tool files it and last written a
// minute after its last call. A Codex session makes one call of 1,000 output tokens; a Claude Code
// session three calls of 1,000 output tokens each.
class AgedOutLogsTest : public testing::Test {
 protected:
  // The session of day T + `day`, where the tool files it, or where Codex moves it once archived.
  fs::path sessionFile(UsageTool tool, int day, bool archived = false) const {
    const std::string date = calendar_.key(day);
    if (tool == UsageTool::claude) return claudeHome_ / "projects" / "-home-ann-app" / (date + ".jsonl");
    const std::string name = "rollout-" + date + ".jsonl";
    if (archived) return codexHome_ / "archived_sessions" / name;
    return codexHome_ / "sessions" / date.substr(0, 4) / date.substr(5, 2) / date.substr(8, 2) / name;
  }

  void writeSession(UsageTool tool, int day) const {
    const double start = calendar_.at(day, 10);
    const std::string cwd = "/home/ann/app";
    if (tool == UsageTool::codex) {
      writeLog(sessionFile(tool, day),
               codexSessionMeta(cwd, start) + codexTurnContext("test-model-5", cwd, start) +
                   codexTokenCount(start + 60, 0, 0, 1000, 1000),
               start + 61);
      return;
    }
    std::string text;
    for (int call = 1; call <= 3; ++call)
      text +=
          claudeLine({"msg_" + calendar_.key(day) + "_" + std::to_string(call), start + 60 * call, 0, 1000});
    writeLog(sessionFile(tool, day), text, start + 181);
  }

  // A fetch at 14:00 of day T + `day`, on the cache file as a new start of the program opens it;
  // a stopped one is asked to stop before its scan reads a file, as when the program quits.
  std::map<std::string, QueryResult> fetchOn(UsageTool tool, int day, const std::vector<Query>& queries,
                                             bool stopped = false) const {
    FetchContext ctx;
    ctx.cache = std::make_shared<Cache>(cacheFile_);
    ctx.now = calendar_.at(day, 14);
    std::stop_source stop;
    if (stopped) stop.request_stop();
    ctx.stop = stop.get_token();
    ctx.settings.tokenAccess = true;
    return TokenUsageConnector(tool).fetch({}, queries, ctx);
  }

  void startOver() const {
    fs::remove_all(codexHome_);
    fs::remove_all(claudeHome_);
    fs::remove(cacheFile_);
  }

  LogEnvironment logs_;
  fs::path codexHome_ = fs::canonical(makeTempFolder("codex-home"));
  fs::path claudeHome_ = fs::canonical(logs_.home()) / ".claude";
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
    startOver();
    for (int day = 1 - c.historyDays; day <= 0; ++day) writeSession(UsageTool::codex, day);
    int fetchDay = 0;
    fetchOn(UsageTool::codex, fetchDay, {});
    if (c.later) {
      for (int day = 1; day <= *c.later; ++day) writeSession(UsageTool::codex, day);
      fetchDay = *c.later;
      if (c.archiveOld) {
        for (int day = 1 - c.historyDays; day < fetchDay - 100; ++day) {
          fs::create_directories(sessionFile(UsageTool::codex, day, true).parent_path());
          fs::rename(sessionFile(UsageTool::codex, day), sessionFile(UsageTool::codex, day, true));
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
    const auto results = fetchOn(UsageTool::codex, fetchDay, queries);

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

// The user's days away from the program: a fetch on day T-150 read the logs, the user kept working
// every day until day T without the program (or with one start that quit before its scan read a
// file), so the sessions of days T-149 to T-100 grew old before any scan could read them. Whatever
// the first fetch left unread, and also where an earlier version recorded it, the 90-day card's
// period before (days T-179 to T-90) then holds days no scan read: no previous value, and the note
// says why. A session read and then archived or deleted once old stays read, and logs a fetch
// every 30 days read whole keep every comparison.
TEST_F(AgedOutLogsTest, SessionsThatGrewOldWhileNoScanRanCountAsUnread) {
  enum class Fate { kept, archived, deleted };
  struct Case {
    const char* name;
    UsageTool tool;
    int firstFetch;
    int historyDays;   // days with a session up to the first fetch; from then on one a day up to day T
    int fetchEvery;    // days between fetches after the first; 0: none until day T
    Fate oldSessions;  // what becomes of sessions older than 100 days before the fetch on day T
    bool recordOfEarlierVersion = false;  // the first fetch's record is in the form an earlier version wrote
    std::optional<double> ninetyDaysBefore;  // sessions; none: no comparison
    std::optional<int> stoppedFetch;         // a day with a fetch that stopped before it read a file
  };
  const Case cases[] = {
      {"Codex, a first fetch that read every log", UsageTool::codex, -150, 60, 0, Fate::kept},
      {"Codex, a first fetch that passed old logs over", UsageTool::codex, -150, 200, 0, Fate::kept},
      {"Codex, a first fetch of an earlier version that read every log", UsageTool::codex, -150, 60, 0,
       Fate::kept, true},
      {"Claude Code, a first fetch that read every log", UsageTool::claude, -150, 60, 0, Fate::kept},
      {"Claude Code, a first fetch that passed old logs over", UsageTool::claude, -150, 200, 0, Fate::kept},
      {"Codex, a fetch on day T-99 that stopped short", UsageTool::codex, -150, 60, 0, Fate::kept, false,
       std::nullopt, -99},
      {"Codex, sessions read, then archived", UsageTool::codex, -40, 100, 0, Fate::archived, false, 50},
      {"Codex, sessions read, then deleted", UsageTool::codex, -40, 100, 0, Fate::deleted, false, 50},
      {"Claude Code, sessions read, then deleted", UsageTool::claude, -40, 100, 0, Fate::deleted, false, 50},
      {"Codex, a fetch every 30 days", UsageTool::codex, -150, 90, 30, Fate::kept, false, 90},
      {"Claude Code, a fetch every 30 days", UsageTool::claude, -150, 90, 30, Fate::kept, false, 90},
  };
  struct Figure {
    const char* metric;
    double codex;  // a session's
    double claude;
  };
  // Cost: output tokens at 10 per million.
  const Figure figures[] = {{"tokens_out", 1000, 3000}, {"cost", 0.01, 0.03}, {"messages", 1, 3}};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    for (int day = c.firstFetch - c.historyDays + 1; day <= c.firstFetch; ++day) writeSession(c.tool, day);
    fetchOn(c.tool, c.firstFetch, {});
    if (c.recordOfEarlierVersion)
      Cache(cacheFile_).setKV(std::string(usageToolId(c.tool)) + ":agedOutUntil", "none");
    for (int day = c.firstFetch + 1; day <= 0; ++day) {
      writeSession(c.tool, day);
      if (c.fetchEvery > 0 && day < 0 && (day - c.firstFetch) % c.fetchEvery == 0) fetchOn(c.tool, day, {});
      if (day == c.stoppedFetch) fetchOn(c.tool, day, {}, true);
    }
    for (int day = c.firstFetch - c.historyDays + 1; day <= -100 && c.oldSessions != Fate::kept; ++day) {
      if (c.oldSessions == Fate::deleted) {
        fs::remove(sessionFile(c.tool, day));
        continue;
      }
      fs::create_directories(sessionFile(c.tool, day, true).parent_path());
      fs::rename(sessionFile(c.tool, day), sessionFile(c.tool, day, true));
    }

    std::vector<Query> queries;
    for (const Figure& figure : figures) {
      queries.push_back({"prj_1", figure.metric, QueryKind::total, "90d", std::nullopt});
      queries.push_back({"prj_1", figure.metric, QueryKind::total, "30d", std::nullopt});
    }
    const auto results = fetchOn(c.tool, 0, queries);

    for (size_t i = 0; i < std::size(figures); ++i) {
      const Figure& figure = figures[i];
      SCOPED_TRACE(figure.metric);
      const double perSession = c.tool == UsageTool::codex ? figure.codex : figure.claude;
      const QueryResult& ninety = results.at(queries[2 * i].key());
      EXPECT_NEAR(*ninety.value, 90 * perSession, 1e-9);
      if (c.ninetyDaysBefore) {
        ASSERT_TRUE(ninety.previous);
        EXPECT_NEAR(*ninety.previous, *c.ninetyDaysBefore * perSession, 1e-9);
        EXPECT_EQ(ninety.note, std::nullopt);
      } else {
        EXPECT_EQ(ninety.previous, std::nullopt);
        EXPECT_EQ(ninety.note, std::optional<std::string>(LocalUsageAnswers::agedOutNoComparison));
      }

      const QueryResult& thirty = results.at(queries[2 * i + 1].key());
      EXPECT_NEAR(*thirty.value, 30 * perSession, 1e-9);
      ASSERT_TRUE(thirty.previous);
      EXPECT_NEAR(*thirty.previous, 30 * perSession, 1e-9);
      EXPECT_EQ(thirty.note, std::nullopt);
    }
  }
}

}  // namespace morvi::local_test
