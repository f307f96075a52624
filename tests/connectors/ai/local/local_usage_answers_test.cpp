#include "connectors/ai/local/local_usage_answers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connectors/ai/local/local_usage_fixture.h"
#include "connectors/ai/local/token_usage_connector.h"
#include "connectors/ai/local/usage_scanner.h"
#include "support/test_calendar.h"

namespace morvi::local_test {

namespace fs = std::filesystem;

// Day T is the day of kNow in Berlin, where it is 14:00 then.
const TestCalendar& berlin() {
  static const TestCalendar calendar("2025-06-15", "Europe/Berlin");
  return calendar;
}

// Three busy weeks of one tool, the same every day: four sessions, at 08:00, 10:00, 12:00 and 13:00,
// of forty calls a minute apart, each session a log file of its own last written at its last call.
// The right change of any week on the week before is none.
constexpr int kHistoryDays = 21;
constexpr int kSessionHours[] = {8, 10, 12, 13};
constexpr int kCallsASession = 40;
constexpr double kTokensACall = 110;
constexpr double kTokensADay = std::size(kSessionHours) * kCallsASession * kTokensACall;

void writeSession(UsageTool tool, const fs::path& root, int day, int hour) {
  const double start = berlin().at(day, hour);
  const std::string name = "s" + std::to_string(-day) + "-" + std::to_string(hour);
  const std::string cwd = "/home/ann/app";
  std::string text;
  if (tool == UsageTool::codex)
    text = codexSessionMeta(cwd, start) + codexTurnContext("test-model-5", cwd, start);
  for (int call = 0; call < kCallsASession; ++call) {
    const double at = start + 60 * call;
    text += tool == UsageTool::codex
                ? codexTokenCount(at, 100, 0, 10, static_cast<int64_t>(kTokensACall) * (call + 1))
                : claudeLine({"msg_" + name + "_" + std::to_string(call), at, 100, 10});
  }
  // Codex files its sessions by their day, Claude Code by their project folder.
  const std::string date = berlin().key(day);
  const fs::path file = tool == UsageTool::codex ? root / date.substr(0, 4) / date.substr(5, 2) /
                                                       date.substr(8, 2) / ("rollout-" + name + ".jsonl")
                                                 : root / "-home-ann-app" / (name + ".jsonl");
  writeLog(file, text, start + 60 * (kCallsASession - 1) + 1);
}

class StoppedScanAnswersTest : public testing::Test {
 protected:
  StoppedScanAnswersTest() {
    for (const UsageTool tool : {UsageTool::claude, UsageTool::codex}) {
      for (int day = 1 - kHistoryDays; day <= 0; ++day) {
        for (const int hour : kSessionHours)
          writeSession(tool, tool == UsageTool::claude ? claude_ : codex_, day, hour);
      }
    }
  }

  LogEnvironment logs_;
  fs::path claude_ = fs::canonical(makeTempFolder("claude-logs"));
  fs::path codex_ = fs::canonical(makeTempFolder("codex-logs"));
  ScopedEnv env_{{"MORVI_CLAUDE_DIR", claude_.string()}, {"MORVI_CODEX_DIR", codex_.string()}};
  TimeZoneGuard zone_{"Europe/Berlin"};
  TestPrices prices_;
};

// A week's tokens after scans that ran out of time at a chosen file: files are read newest first,
// so a scan that stops on day T + d has read every day after it whole. The week compares with the
// week before (days T-13 to T-7) only when that week was read whole; a week not read whole keeps
// what was read with its note; the chart leaves out the days not read whole.
TEST_F(StoppedScanAnswersTest, AnswersKeepToTheDaysTheScansReadWhole) {
  using LocalUsageAnswers::chartStillReading;
  using LocalUsageAnswers::noComparisonYet;
  using LocalUsageAnswers::stillReading;
  struct Case {
    const char* name;
    // Where each scan in turn runs out of time: after the two newer sessions of day T + d; none
    // reads on to the end.
    std::vector<std::optional<int>> stops;
    double week;  // in days of usage
    std::optional<double> weekBefore;
    std::optional<std::string> totalNote;
    int chartDays;  // up to day T
    std::optional<std::string> chartNote;
    std::optional<std::string> listNote;
  };
  const Case cases[] = {
      {"read whole", {std::nullopt}, 7, 7, std::nullopt, 7, std::nullopt, std::nullopt},
      {"stopped before the week before", {-14}, 7, 7, std::nullopt, 7, std::nullopt, std::nullopt},
      {"stopped on the first day of the week before",
       {-13},
       7,
       std::nullopt,
       noComparisonYet,
       7,
       std::nullopt,
       std::nullopt},
      {"stopped inside the week before",
       {-9},
       7,
       std::nullopt,
       noComparisonYet,
       7,
       std::nullopt,
       std::nullopt},
      {"stopped inside the week", {-3}, 3.5, std::nullopt, stillReading, 3, chartStillReading, stillReading},
      {"stopped inside today", {0}, 0.5, std::nullopt, stillReading, 0, chartStillReading, stillReading},
      {"stopped inside the week, then read on to the end",
       {-3, std::nullopt},
       7,
       7,
       std::nullopt,
       7,
       std::nullopt,
       std::nullopt},
  };
  const Query total{"prj_1", "tokens", QueryKind::total, "7d", std::nullopt};
  const Query chart{"prj_1", "tokens", QueryKind::series, "7d", std::nullopt};
  const Query models{"prj_1", "tokens", QueryKind::list, "7d", "models"};
  for (const UsageTool tool : {UsageTool::claude, UsageTool::codex}) {
    const TokenUsageConnector connector(tool);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(usageToolId(tool)) + ": " + c.name);
      Cache cache(Cache::inMemory);
      // Every look at the clock is a second later, and the budget is looked at once before each
      // file: a budget of n and a half seconds reads n files.
      double seconds = 0;
      const UsageScanner scanner(tool, cache, [&] { return seconds += 1; });
      UsageScanner::Outcome scan;
      for (const std::optional<int> stop : c.stops) {
        const double files = stop ? static_cast<double>(std::size(kSessionHours)) * -*stop + 2 : 10'000;
        scan = scanner.scan(files + 0.5, kNow);
      }
      ASSERT_EQ(scan.complete(), !c.stops.back());
      const auto answer = [&](const Query& query) {
        return LocalUsageAnswers::answer(connector.info(), tool, query, cache, kNow, berlin().zone(), scan);
      };

      const QueryResult week = answer(total);
      EXPECT_EQ(week.value, c.week * kTokensADay);
      EXPECT_EQ(week.previous, c.weekBefore ? std::optional(*c.weekBefore * kTokensADay) : std::nullopt);
      EXPECT_EQ(week.note, c.totalNote);

      const QueryResult days = answer(chart);
      EXPECT_EQ(days.note, c.chartNote);
      ASSERT_TRUE(days.series);
      std::vector<std::pair<double, double>> drawn;
      for (const Point& point : *days.series) drawn.emplace_back(point.t, point.v);
      std::vector<std::pair<double, double>> flat;
      for (int day = 1 - c.chartDays; day <= 0; ++day) flat.emplace_back(berlin().day(day), kTokensADay);
      EXPECT_EQ(drawn, flat);

      const QueryResult byModel = answer(models);
      EXPECT_EQ(byModel.note, c.listNote);
      ASSERT_TRUE(byModel.rows);
      ASSERT_EQ(byModel.rows->size(), 1u);
      EXPECT_EQ(byModel.rows->front().value, c.week * kTokensADay);
    }
  }
}

}  // namespace morvi::local_test
