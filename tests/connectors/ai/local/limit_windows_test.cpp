#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "connectors/ai/local/local_usage_fixture.h"
#include "connectors/ai/local/token_usage_connector.h"

namespace morvi::local_test {

constexpr double kMidnight = kNow - 12 * kHour;  // 2025-06-15 00:00 UTC

double at(int hour, int minute) {
  return kMidnight + hour * kHour + minute * 60;
}

TEST(CodexLimitsTest, WindowsOfTheStoredSnapshot) {
  const std::string fresh = std::to_string(kNow - kHour);
  struct Case {
    const char* name;
    std::optional<std::string> snapshot;
    std::vector<LimitWindow> windows;
  };
  const std::vector<Case> cases{
      {"both windows",
       R"({"seen": )" + fresh + R"(, "plan": "plus",
           "primary": {"used_percent": 42.5, "window_minutes": 300, "resets_at": 1749992400},
           "secondary": {"used_percent": 10, "window_minutes": 10080, "resets_at": 1750248000}})",
       {{"5-hour limit", 42.5, 1749992400, 300, {}, {}}, {"Weekly limit", 10, 1750248000, 10080, {}, {}}}},
      {"names by length",
       R"({"seen": )" + fresh + R"(, "primary": {"used_percent": 1, "window_minutes": 60},
           "secondary": {"used_percent": 2, "window_minutes": "1440"}})",
       {{"5-hour limit", 1, {}, 60, {}, {}}, {"24-hour limit", 2, {}, 1440, {}, {}}}},
      {"odd length",
       R"({"seen": )" + fresh +
           R"(, "primary": {"window_minutes": 150.5}, "secondary": {"window_minutes": 301}})",
       {{"5-hour limit", {}, {}, 150, {}, {}}, {"5-hour limit", {}, {}, 301, {}, {}}}},
      {"seven hours",
       R"({"seen": )" + fresh + R"(, "primary": {"window_minutes": 420}})",
       {{"7-hour limit", {}, {}, 420, {}, {}}}},
      {"reset passed: used 0",
       R"({"seen": )" + fresh +
           R"(, "primary": {"used_percent": 80, "window_minutes": 300, "resets_at": 1749988000}})",
       {{"5-hour limit", 0, {}, 300, {}, {}}}},
      {"window without its length is left out",
       R"({"seen": )" + fresh +
           R"(, "primary": {"used_percent": 80}, "secondary": {"used_percent": 5, "window_minutes": 10080}})",
       {{"Weekly limit", 5, {}, 10080, {}, {}}}},
      {"windows that are not objects", R"({"seen": )" + fresh + R"(, "primary": 5, "secondary": [1]})", {}},
      {"almost 8 days old",
       R"({"seen": 1749297601, "primary": {"window_minutes": 300}})",
       {{"5-hour limit", {}, {}, 300, {}, {}}}},
      {"8 days old", R"({"seen": 1749297600, "primary": {"window_minutes": 300}})", {}},
      {"dated after now", R"({"seen": 253402300799, "primary": {"window_minutes": 300}})", {}},
      {"no time", R"({"primary": {"window_minutes": 300}})", {}},
      {"not an object", "[1]", {}},
      {"not JSON", "primary", {}},
      {"nothing stored", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cache cache(Cache::inMemory);
    cache.setKV("codex:limits", c.snapshot);
    EXPECT_EQ(TokenUsageConnector::codexLimits(cache, kNow), c.windows);
  }
}

TEST(ClaudeBlockTest, CurrentFiveHourSession) {
  struct Call {
    double ts;
    double tokens;
  };
  struct Case {
    const char* name;
    std::vector<Call> calls;
    double now;
    std::vector<LimitWindow> windows;
  };
  const auto block = [](double start, double tokens) {
    return LimitWindow{"Current 5-hour session", std::nullopt, start + 5 * kHour, 300, tokens, tokens / 1000};
  };
  const std::vector<Case> cases{
      {"one block from the first call's hour",
       {{at(10, 10), 100}, {at(11, 30), 50}},
       at(13, 0),
       {block(at(10, 0), 150)}},
      {"over at its end", {{at(10, 10), 100}, {at(11, 30), 50}}, at(15, 0), {}},
      {"a call past the end opens the next block",
       {{at(10, 10), 100}, {at(11, 30), 50}, {at(15, 5), 7}},
       at(15, 30),
       {block(at(15, 0), 7)}},
      {"five quiet hours open a new block",
       {{at(8, 0), 100}, {at(13, 30), 20}},
       at(14, 0),
       {block(at(13, 0), 20)}},
      {"a session long over", {{at(1, 0), 100}}, at(11, 30), {}},
      {"no calls", {}, at(12, 0), {}},
      // A call dated later than now has not happened: it neither opens a block nor joins one.
      {"only a call in the future", {{at(23, 0) + 300 * 86400, 100}}, at(12, 0), {}},
      {"a call in the future beside a real one",
       {{at(10, 10), 100}, {at(16, 0), 40}, {at(10, 0) + 4000 * 86400, 9}},
       at(13, 0),
       {block(at(10, 0), 100)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cache cache(Cache::inMemory);
    std::vector<Cache::UsageEvent> events;
    for (const Call& call : c.calls) {
      events.push_back({"msg_" + std::to_string(events.size()), call.ts, "m", "p", call.tokens, 0, 0, 0,
                        call.tokens / 1000});
    }
    cache.commitUsage("claude", "/logs/a.jsonl", events, {});
    // Events of the other tool never count.
    cache.commitUsage("codex", "/logs/b.jsonl", {{"x:1", c.now - 60, "m", "p", 999, 0, 0, 0, 1}}, {});
    const auto windows = TokenUsageConnector::claudeBlock(cache, c.now);
    ASSERT_EQ(windows.size(), c.windows.size());
    if (!windows.empty()) {
      EXPECT_EQ(windows[0].name, c.windows[0].name);
      EXPECT_EQ(windows[0].usedPercent, std::nullopt);
      EXPECT_EQ(windows[0].resetsAt, c.windows[0].resetsAt);
      EXPECT_EQ(windows[0].windowMinutes, 300);
      EXPECT_EQ(windows[0].tokens, c.windows[0].tokens);
      EXPECT_NEAR(*windows[0].cost, *c.windows[0].cost, 1e-12);
    }
  }
}

}  // namespace morvi::local_test
