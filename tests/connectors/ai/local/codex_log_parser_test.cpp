/*
 * Feeds session log lines to a CodexLines parser and checks both the usage events it appends and
 * the limit snapshot it leaves in the cache. Unlike self-contained lines, these depend on order:
 * context lines set the model and folder for the counts after them, and a count is dropped when
 * its running total repeats the one before. What must outlast a read travels as the text from
 * state(), which starts the next parser. A snapshot reaches the cache through finish(), so the
 * tests call it before they look for one. Parsers within a test share one cache.
 */
#include "connectors/ai/local/codex_log_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/ai/local/local_usage_fixture.h"

namespace morvi::local_test {

using Event = Cache::UsageEvent;

// The offset moves only the reset time of the primary window, which is enough to tell the
// snapshots of different lines apart.
OrderedJson rateLimits(double seenOffset) {
  return {
      {"primary", {{"used_percent", 42.5}, {"window_minutes", 300}, {"resets_at", kNow + 3600 + seenOffset}}},
      {"secondary", {{"used_percent", 10}, {"window_minutes", 10080}, {"resets_at", kNow + 3 * kDay}}},
      {"plan_type", "plus"}};
}

// Removes only the outermost time. The result has no line feed, unlike the lines it is made from.
std::string withoutTimestamp(const std::string& line) {
  Json json = Json::parse(line);
  json.erase("timestamp");
  return json.dump();
}

class CodexLinesTest : public testing::Test {
 protected:
  // The file name without its extension becomes the prefix of the event ids, "rollout-abc". The
  // fetch time is an hour after kNow, so a snapshot of kNow + 60 lies in the past and one of kNow
  // + 2 hours in the future.
  std::unique_ptr<CodexLines> parser(const std::string& state = "") {
    return std::make_unique<CodexLines>("/logs/2025/06/15/rollout-abc.jsonl", state, cache_, kNow + kHour);
  }

  // Lines as the scanner hands them over: without their line feed.
  static std::vector<Event> read(CodexLines& parser, const std::vector<std::string>& lines) {
    std::vector<Event> events;
    // The line is a copy, so its line feed can be cut off without touching the caller's text.
    for (std::string line : lines) {
      if (line.ends_with('\n')) line.pop_back();
      parser.line(line, events);
    }
    return events;
  }

  // The limits as the cache holds them now, or none if no parser has stored any.
  std::optional<Json> snapshot() const {
    const auto text = cache_.kv("codex:limits");
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }

  TestPrices prices_;
  // Each test gets a new fixture and so an empty cache, which outlives the parsers made inside the
  // test.
  Cache cache_{Cache::inMemory};
};

TEST_F(CodexLinesTest, ModelAndFolderFollowTheContextLines) {
  auto lines = parser();
  // The first count comes before any context line, so its model and folder are unknown and it
  // costs nothing. Later context lines don't change it.
  const auto events = read(*lines, {
                                       codexTokenCount(kNow, 100, 0, 10, 110),
                                       codexSessionMeta("/w/alpha"),
                                       codexTurnContext("test-model-5", "/w/alpha"),
                                       codexTokenCount(kNow + 1, 200, 50, 20, 330),
                                       codexTurnContext("test-lite", "/w/beta"),
                                       codexTokenCount(kNow + 2, 300, 400, 30, 730),
                                   });
  // The logged input includes the cached tokens: 200 with 50 cached gives 150 uncached, and a cost
  // of (300 + 200 + 25) / 1e6.
  const std::vector<Event> expected{
      {"rollout-abc:1", kNow, "unknown", "unknown", 100, 10, 0, 0, 0},
      {"rollout-abc:2", kNow + 1, "test-model-5", "alpha", 150, 20, 50, 0,
       (150 * 2 + 20 * 10 + 50 * 0.5) / 1e6},
      // More cached tokens than input: the uncached input is 0, never negative.
      {"rollout-abc:3", kNow + 2, "test-lite", "beta", 0, 30, 400, 0, (30 * 4 + 400 * 0.1) / 1e6},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].id, expected[i].id);
    EXPECT_EQ(events[i].ts, expected[i].ts);
    EXPECT_EQ(events[i].model, expected[i].model);
    EXPECT_EQ(events[i].project, expected[i].project);
    EXPECT_EQ(events[i].input, expected[i].input);
    EXPECT_EQ(events[i].output, expected[i].output);
    EXPECT_EQ(events[i].cacheRead, expected[i].cacheRead);
    EXPECT_EQ(events[i].cacheWrite, 0);
    EXPECT_NEAR(events[i].cost, expected[i].cost, 1e-12);
  }
}

// Only the total of the count line directly before matters. A line without a total makes the
// parser forget the last one, so the same 110 counts again after it.
TEST_F(CodexLinesTest, RepeatedTotalsAreDropped) {
  auto lines = parser();
  const auto events = read(*lines, {
                                       codexTokenCount(kNow, 100, 0, 10, 110),
                                       codexTokenCount(kNow + 1, 100, 0, 10, 110),  // the same snapshot again
                                       codexTokenCount(kNow + 2, 50, 0, 5, std::nullopt),  // no total: counts
                                       codexTokenCount(kNow + 3, 100, 0, 10, 110),  // after no total: counts
                                       codexTokenCount(kNow + 4, 0, 0, 0, 500),     // nothing used
                                   });
  // Ids number the events and not the lines, so the dropped second line leaves no gap: the third
  // line becomes event 2.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].id, "rollout-abc:1");
  EXPECT_EQ(events[1].id, "rollout-abc:2");
  EXPECT_EQ(events[1].ts, kNow + 2);
  EXPECT_EQ(events[2].id, "rollout-abc:3");
  EXPECT_EQ(events[2].ts, kNow + 3);
}

// The first line can't become an event without a time, yet its total of 110 is remembered, so the
// second line is a repeat. The third, with 220, is the first to count and takes number 1.
TEST_F(CodexLinesTest, LineWithoutTimeKeepsItsTotalButMakesNoEvent) {
  auto lines = parser();
  const auto events = read(*lines, {
                                       withoutTimestamp(codexTokenCount(kNow, 100, 0, 10, 110)),
                                       codexTokenCount(kNow + 1, 100, 0, 10, 110),  // repeats the line before
                                       codexTokenCount(kNow + 2, 100, 0, 10, 220),
                                   });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, "rollout-abc:1");
  EXPECT_EQ(events[0].ts, kNow + 2);
}

// Most lines are passed over by their first bytes; lines of any other shape are still read whole.
TEST_F(CodexLinesTest, LinesCountWhateverTheShapeOfTheirFirstBytes) {
  const std::string line = codexTokenCount(kNow, 100, 0, 10, 110);
  // Changes the first match in a copy of the line. If the text isn't found, std::string::replace
  // throws, so a case can't quietly test the unchanged line.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string changed = line;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  // Must match the time as the line spells it, since two cases search for it. The one with an
  // escape in the time swaps the dash after the four digits of the year.
  const std::string stamp = isoTime(kNow);
  const struct {
    const char* name;
    std::string line;
    size_t events;
  } cases[] = {
      {"as Codex writes it", line, 1},
      {"spaces after the colons", replaced(R"("type":"event_msg")", R"("type": "event_msg")"), 1},
      {"the kind first",
       replaced(R"({"timestamp":")" + stamp + R"(","type":"event_msg",)",
                R"({"type":"event_msg","timestamp":")" + stamp + R"(",)"),
       1},
      {"an escape in the kind", replaced("\"event_msg\"", R"("event\u005fmsg")"), 1},
      {"an escape in the time", replaced(stamp, stamp.substr(0, 4) + R"(\u002d)" + stamp.substr(5)), 1},
      {"another kind naming a count", replaced(R"("type":"event_msg")", R"("type":"response_item")"), 0},
      {"another event naming a count",
       replaced(R"("type":"token_count")", R"("type":"agent_message","token_count":1)"), 0},
  };
  for (const auto& c : cases) {
    // Every case has the same total, 110, so with a shared parser the later ones would be dropped
    // as repeats.
    auto lines = parser();
    EXPECT_EQ(read(*lines, {c.line}).size(), c.events) << c.name << ": " << c.line;
  }
}

// A line with counts no session can hold is malformed: it neither counts nor moves the total, nor
// gives the limit snapshot.
TEST_F(CodexLinesTest, ImpossibleCountsMakeTheLineMalformed) {
  const OrderedJson limits{{"primary", {{"used_percent", 40}, {"window_minutes", 300}}}};
  auto lines = parser();
  // One line each has a negative output, an input of 2^62 and a negative total. The fourth repeats
  // the total of the first and still counts, which shows that the malformed line didn't set it.
  const auto events = read(*lines, {
                                       codexTokenCount(kNow, 100, 0, -10, 110, limits),
                                       codexTokenCount(kNow + 1, 4611686018427387904, 0, 10, 220),
                                       codexTokenCount(kNow + 2, 100, 200, 10, -5),
                                       codexTokenCount(kNow + 3, 100, 0, 10, 110),  // the first total again
                                   });
  // Snapshots are stored here, so without this call the missing snapshot below would prove
  // nothing.
  lines->finish();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, "rollout-abc:1");
  EXPECT_EQ(events[0].ts, kNow + 3);
  EXPECT_EQ(snapshot(), std::nullopt);
}

TEST_F(CodexLinesTest, StateCarriesOnToTheNextRead) {
  auto first = parser();
  read(*first, {codexTurnContext("test-model-5", "/w/alpha"), codexTokenCount(kNow, 100, 0, 10, 110),
                codexTokenCount(kNow + 1, 100, 0, 10, 220)});
  // Holds the folder, the model, the number of events so far and the last total: all that later
  // lines of the same session depend on.
  const std::string state = first->state();
  EXPECT_EQ(Json::parse(state),
            Json::parse(R"({"cwd": "/w/alpha", "model": "test-model-5", "n": 2, "total": 220})"));

  // Stands for a later read that goes on where the first one ended.
  auto second = parser(state);
  const auto events =
      read(*second, {codexTokenCount(kNow + 2, 100, 0, 10, 220), codexTokenCount(kNow + 3, 5, 0, 1, 226)});
  // The total of 220 repeats the last one of the first read and is dropped across the border
  // between them. The line with 226 counts and goes on with number 3, so ids stay unique in the
  // session.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, "rollout-abc:3");
  EXPECT_EQ(events[0].model, "test-model-5");
  EXPECT_EQ(events[0].project, "alpha");
}

// Each field falls back on its own: a model that isn't text becomes "unknown" while the folder
// beside it is kept. Numbers in text are read, 2.7 events become 2, and 1e300, too large for a
// count, becomes 0. The starting total of -1 can't match a logged one, as lines with negative
// totals are refused.
TEST_F(CodexLinesTest, StoredStatesThatDoNotReadWhole) {
  struct Case {
    const char* stored;
    const char* state;
  };
  for (const Case& c : {
           Case{"", R"({"cwd": "", "model": "unknown", "n": 0, "total": -1})"},
           Case{"not json", R"({"cwd": "", "model": "unknown", "n": 0, "total": -1})"},
           Case{"[1, 2]", R"({"cwd": "", "model": "unknown", "n": 0, "total": -1})"},
           Case{R"({"model": 5, "cwd": "/w", "n": "7", "total": "12"})",
                R"({"cwd": "/w", "model": "unknown", "n": 7, "total": 12})"},
           Case{R"({"n": 2.7, "total": 0.5})", R"({"cwd": "", "model": "unknown", "n": 2, "total": 0.5})"},
           Case{R"({"n": 1e300})", R"({"cwd": "", "model": "unknown", "n": 0, "total": -1})"},
       }) {
    SCOPED_TRACE(c.stored);
    // Both sides are compared as parsed JSON, so the order of the keys doesn't matter.
    EXPECT_EQ(Json::parse(parser(c.stored)->state()), Json::parse(c.state));
  }
}

TEST_F(CodexLinesTest, NewestLimitSnapshotIsStoredAtTheEndOfTheRead) {
  auto lines = parser();
  // The newest snapshot is in the middle, so keeping simply the first or the last one read would
  // fail.
  read(*lines, {codexTokenCount(kNow, 100, 0, 10, 110, rateLimits(0)),
                codexTokenCount(kNow + 60, 100, 0, 10, 220, rateLimits(60)),
                codexTokenCount(kNow + 30, 100, 0, 10, 330, rateLimits(30))});
  lines->finish();
  // The stored form is the logged one with the time it was seen added and "plan_type" renamed to
  // "plan".
  auto expected = Json::parse(rateLimits(60).dump());
  expected["seen"] = kNow + 60;
  expected["plan"] = expected["plan_type"];
  expected.erase("plan_type");
  EXPECT_EQ(snapshot(), expected);
  // The time is also stored under a key of its own, as whole seconds: kNow + 60.
  EXPECT_EQ(cache_.kv("codex:limits:seen"), "1749988860");
}

// A snapshot dated after the fetch is not kept, and one stored with such a date gives way to the
// newest real one.
TEST_F(CodexLinesTest, SnapshotsFromTheFutureAreNotKept) {
  auto first = parser();
  // Two hours after kNow is one hour past the fetch time the parser was given.
  read(*first, {codexTokenCount(kNow + 2 * kHour, 100, 0, 10, 110, rateLimits(0))});
  first->finish();
  EXPECT_EQ(snapshot(), std::nullopt);

  // A plain comparison of times would let this far-off date win over every real snapshot.
  cache_.setKV("codex:limits:seen", "253402300799");
  auto second = parser();
  read(*second, {codexTokenCount(kNow, 100, 0, 10, 110, rateLimits(0))});
  second->finish();
  EXPECT_EQ(cache_.kv("codex:limits:seen"), "1749988800");
}

TEST_F(CodexLinesTest, SnapshotsThatAreNotStored) {
  OrderedJson withoutPrimary = rateLimits(0);
  withoutPrimary.erase("primary");
  OrderedJson nullPrimary = rateLimits(0);
  // A key that is there but null is not the same as a missing key: here the rest of the snapshot
  // is still stored.
  nullPrimary["primary"] = nullptr;

  // Without "primary" there is no snapshot; with a null one, a snapshot without that window.
  auto first = parser();
  read(*first, {codexTokenCount(kNow, 100, 0, 10, 110, withoutPrimary)});
  first->finish();
  EXPECT_EQ(snapshot(), std::nullopt);

  auto second = parser();
  read(*second, {codexTokenCount(kNow, 100, 0, 10, 110, nullPrimary)});
  second->finish();
  ASSERT_TRUE(snapshot());
  EXPECT_FALSE(snapshot()->contains("primary"));
  EXPECT_EQ((*snapshot())["seen"], kNow);

  // A snapshot as old as the stored one, or older, leaves it.
  for (const double ts : {kNow, kNow - 1}) {
    auto older = parser();
    // These lines do carry a primary window, so its absence afterwards shows that the stored
    // snapshot wasn't replaced. An equal time isn't enough to replace it.
    read(*older, {codexTokenCount(ts, 100, 0, 10, 110, rateLimits(0))});
    older->finish();
    EXPECT_FALSE(snapshot()->contains("primary"));
    EXPECT_EQ(cache_.kv("codex:limits:seen"), "1749988800");
  }
}

}  // namespace morvi::local_test
