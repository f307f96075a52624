/*
 * Checks how usage events from log files are stored, merged by id, filed under days and summed.
 * commitUsage takes events together with the read position of their file and stores both or
 * neither. A repeated id updates the counts of the stored event if its output did not shrink,
 * while time, day, model, project and place stay as first seen. The query tests then ask for sums,
 * top lists, recent events, counts and positions. Results are often read back through a second
 * cache on the same file, so they reflect what is on disk and not what the first cache remembers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/storage/cache.h"
#include "core/storage/database.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

using Event = Cache::UsageEvent;

constexpr double kMarch10 = 1710028800;  // 2024-03-10 00:00 UTC
constexpr double kMarch11 = kMarch10 + 86400;
constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

// The optional counts default to zero, so a test names just the numbers it is about. Tokens are
// the sum of input, output and both cache counts.
Event event(const std::string& id, double ts, const std::string& model, const std::string& project, double input,
            double output, double cacheRead = 0, double cacheWrite = 0, double cost = 0) {
  return {id, ts, model, project, input, output, cacheRead, cacheWrite, cost};
}

using StoredEvent = Cache::StoredUsage;

class CacheUsageTest : public testing::Test {
 protected:
  std::filesystem::path file() const { return home_.file("cache.sqlite"); }

  // The tool's events as another connection to the file finds them, by id.
  std::vector<StoredEvent> stored(const std::string& tool) const {
    // A new cache is opened for each call and closed again within this statement; the rows are
    // held by value and outlive it.
    auto rows = Cache(file()).usageEvents(tool);
    std::ranges::sort(rows, {}, [](const StoredEvent& row) { return row.event.id; });
    return rows;
  }

  // Goes around the cache to plant triggers that make a later commit fail.
  void execute(const std::string& sql) const {
    Database db(file().string(), {});
    db.write([&](DatabaseConnection& c) { c.execute(sql); });
  }

  // The order of these members matters: the home must exist before cache_ opens its file in it,
  // and the zone is set before any event is stored. Destruction runs backwards, so the cache
  // closes first.
  test::TempHome home_;
  test::TimeZoneGuard utc_{"UTC"};
  Cache cache_{file()};
};

TEST_F(CacheUsageTest, AStoredEventTakesNewCountsOnlyWhenItsOutputDidNotShrink) {
  // The stored output is 100, and the cases offer 99, 100 and 101. An equal output also replaces,
  // so a repeat can still correct the other counts.
  const Event first = event("e", kMarch10 + 100, "model-a", "proj-a", 10, 100, 1, 2, 0.5);
  const struct {
    const char* name;
    double output;
    bool replaces;
  } cases[] = {{"smaller", 99, false}, {"equal", 100, true}, {"larger", 101, true}};
  for (const auto& c : cases) {
    cache_.wipe();
    cache_.commitUsage("claude", "/logs/a.jsonl", {first}, {1, 1, 1, ""});
    // The same event again: its output is equal, so the same counts are written once more and no
    // second row appears.
    cache_.commitUsage("claude", "/logs/a.jsonl", {first}, {1, 1, 1, ""});
    // A later sighting of the same call: new counts, but also another time, model and project.
    const Event again = event("e", kMarch11 + 100, "model-b", "proj-b", 20, c.output, 3, 4, 0.75);
    cache_.commitUsage("claude", "/logs/a.jsonl", {again}, {2, 2, 2, ""});

    // Just the five counts may change. The repeat is dated March 11, yet the day expected below is
    // still March 10.
    Event expected = first;
    if (c.replaces) {
      expected.input = 20;
      expected.output = c.output;
      expected.cacheRead = 3;
      expected.cacheWrite = 4;
      expected.cost = 0.75;
    }
    EXPECT_EQ(stored("claude"), (std::vector<StoredEvent>{{expected, "2024-03-10"}})) << c.name;
  }
}

// Many files' events in one commit leave the table that committing event after event leaves: the
// first sighting of an id fixes its time, day, model, project and place among the rows, and the
// counts follow every sighting in turn, also across files, against a row already stored, past
// events that are skipped and around a file whose position cannot be stored.
TEST_F(CacheUsageTest, ManyFilesInOneCommitStoreWhatEventAfterEventStores) {
  using Part = Cache::FileUsage;
  // The repeats of "a" bring outputs 5, 8 and 7 against this 8. Only the 8 replaces the counts,
  // and the model stays "old" in the round that stores this first.
  const Event stored = event("a", kMarch10, "old", "p0", 1, 8, 0, 0, 0.1);
  // Event b goes through outputs 5, 3, 5, 9 and 9: the 3 is refused and the last 9 wins, so b ends
  // with input 10, cache read 5 and cost 0. The event c without a finite output is skipped, and
  // its next repeat counts. File 3 has no storable position, so its e and d are dropped whole: d
  // keeps output 4, and e is first seen in file 4. The last part names file 1 again and moves its
  // position to 50.
  const Part parts[] = {
      {"/logs/1.jsonl",
       {event("a", kMarch11, "m1", "p1", 2, 5), event("b", kMarch11, "m1", "p1", 3, 5),
        event("b", kMarch11 + 9, "m2", "p2", 4, 3), event("b", kMarch11, "m1", "p1", 5, 5, 1),
        event("c", kMarch10 + 5, "m1", "p1", 6, 1), event("b", kMarch11, "m1", "p1", 7, 9, 2, 3, 0.5),
        event("a", kMarch11, "m1", "p1", 8, 8, 4)},
       {10, 10, 1, "s1"}},
      {"/logs/2.jsonl",
       {event("d", kMarch10, "m3", "p3", 9, 4), event("b", kMarch10, "m3", "p3", 10, 9, 5),
        event("c", kMarch10, "m3", "p3", 11, kNaN), event("a", kMarch10, "m3", "p3", 12, 7)},
       {20, 20, 2, "s2"}},
      {"/logs/3.jsonl", {event("e", kMarch10, "m4", "p4", 13, 1), event("d", kMarch10, "m4", "p4", 14, 50)},
       {30, 30, kNaN, "s3"}},
      {"/logs/4.jsonl", {event("e", kMarch11, "m5", "p5", 15, 2), event("c", kMarch11, "m5", "p5", 16, 1)},
       {40, 40, 4, "s4"}},
      {"/logs/1.jsonl", {event("f", kMarch11, "m6", "p6", 17, 3)}, {50, 50, 5, "s5"}},
  };
  // The complete stored state as text: events in their stored order, not sorted, then the file
  // rows. A wrong place among the events is therefore a difference too.
  const auto contents = [](const std::filesystem::path& file) {
    std::vector<std::string> rows;
    for (const auto& [e, day] : Cache(file).usageEvents("claude")) {
      rows.push_back(e.id + "|" + std::to_string(e.ts) + "|" + day + "|" + e.model + "|" + e.project + "|" +
                     std::to_string(e.input) + "|" + std::to_string(e.output) + "|" + std::to_string(e.cacheRead) +
                     "|" + std::to_string(e.cacheWrite) + "|" + std::to_string(e.cost));
    }
    Database db(file.string(), {});
    return db.read([&](DatabaseConnection& c) {
      auto select = c.prepare("SELECT path, offset, size, mtime, state FROM files ORDER BY path");
      select.bind({});
      while (select.step()) {
        std::string row;
        for (int column = 0; column < 5; ++column) {
          row += select.text(column).value_or(std::to_string(select.real(column).value_or(-1))) + "|";
        }
        rows.push_back(row);
      }
      return rows;
    });
  };

  for (const bool storedBefore : {false, true}) {
    SCOPED_TRACE(storedBefore);
    // Each round gets a new file for the one-by-one cache, while the fixture's cache is wiped and
    // used again.
    const auto otherFile = home_.file(storedBefore ? "one-by-one-stored.sqlite" : "one-by-one.sqlite");
    Cache oneByOne(otherFile);
    cache_.wipe();
    if (storedBefore) {
      cache_.commitUsage("claude", "/logs/0.jsonl", {stored}, {1, 1, 1, ""});
      oneByOne.commitUsage("claude", "/logs/0.jsonl", {stored}, {1, 1, 1, ""});
    }
    cache_.commitUsage("claude", std::vector<Part>(std::begin(parts), std::end(parts)));
    for (const Part& part : parts) {
      for (const Event& e : part.events) oneByOne.commitUsage("claude", part.path, {e}, part.file);
      // A commit without events still stores the position. It follows the single events, so the
      // file ends up where the joint commit puts it.
      oneByOne.commitUsage("claude", part.path, {}, part.file);
    }
    const auto expected = contents(otherFile);
    // Six events and the positions of files 1, 2 and 4 make 9, and file 0 makes 10. The fixed
    // number keeps two equally wrong or empty states from passing as equal.
    ASSERT_EQ(expected.size(), storedBefore ? 10u : 9u);
    EXPECT_EQ(contents(file()), expected);
    EXPECT_EQ(cache_.usageCount("claude"), 6);
  }
}

TEST_F(CacheUsageTest, EventsAreFiledUnderTheLocalDayOfTheComputer) {
  const struct {
    const char* zone;
    double ts;
    const char* day;
  } cases[] = {
      {"Asia/Tokyo", 1710081000, "2024-03-10"},        // 23:30 local, 14:30 UTC the same day
      {"Asia/Tokyo", 1710084600, "2024-03-11"},        // 00:30 local, still March 10 in UTC
      {"America/New_York", 1710127800, "2024-03-10"},  // 23:30 local, March 11 in UTC (clocks went forward)
      {"America/New_York", 1730694600, "2024-11-03"},  // 23:30 local, November 4 in UTC (clocks went back)
  };
  // The offset has to be the one in force at that moment. The last case is 04:30 UTC on November
  // 4: five hours back gives 23:30 on the 3rd, but the summer offset of four hours would give
  // 00:30 on the 4th.
  for (const auto& c : cases) {
    test::TimeZoneGuard zone(c.zone);
    cache_.wipe();
    cache_.commitUsage("codex", "/logs/b.jsonl", {event("e", c.ts, "m", "p", 1, 1)}, {1, 1, 1, ""});
    const auto rows = stored("codex");
    ASSERT_EQ(rows.size(), 1u) << c.zone;
    EXPECT_EQ(rows[0].day, c.day) << c.zone << " " << c.ts;
  }
}

TEST_F(CacheUsageTest, DaySumsFollowTheMetric) {
  // The numbers of the first two events are distinct powers of two, so a sum shows which fields
  // went into it. The cache sum for March 10 is 4 + 8 + 64 + 128 = 204, and with 17 in and 34 out
  // the tokens are 255.
  cache_.commitUsage("claude", "/logs/a.jsonl",
                     {event("1", kMarch10 + 10, "m", "p", 1, 2, 4, 8, 0.25),
                      event("2", kMarch10 + 20, "m", "p", 16, 32, 64, 128, 0.5),
                      event("3", kMarch11 + 10, "m", "p", 1, 1, 1, 1, 1)},
                     {1, 1, 1, ""});
  // The same id and day under another tool. Its thousands would stand out if tools were mixed in a
  // sum.
  cache_.commitUsage("codex", "/logs/b.jsonl", {event("1", kMarch10, "m", "p", 1000, 1000)}, {1, 1, 1, ""});

  const struct {
    const char* metric;
    double march10;
    double march11;
  } cases[] = {
      {"cost", 0.75, 1},    {"tokens_in", 17, 1}, {"tokens_out", 34, 1}, {"tokens_cache", 204, 2},
      {"messages", 2, 1},   {"tokens", 255, 4},   {"", 255, 4},
  };
  // An empty metric gives the same sums as "tokens", and "messages" counts events whatever their
  // size.
  for (const auto& c : cases) {
    EXPECT_EQ(cache_.usageByDay("claude", c.metric, "2024-03-10", "2024-03-11"),
              (std::map<std::string, double>{{"2024-03-10", c.march10}, {"2024-03-11", c.march11}}))
        << c.metric;
  }
  EXPECT_EQ(cache_.usageByDay("claude", "cost", "2024-03-11", "2024-03-31"),
            (std::map<std::string, double>{{"2024-03-11", 1}}));
  // Days without events are missing from the map; they are not listed with zero.
  EXPECT_EQ(cache_.usageByDay("claude", "cost", "2024-03-12", "2024-03-31"), (std::map<std::string, double>{}));
}

TEST_F(CacheUsageTest, TopListsTheLargestNonZeroSumsUpToTheLimit) {
  cache_.commitUsage("claude", "/logs/a.jsonl",
                     {event("1", kMarch10, "alpha", "web", 10, 10), event("2", kMarch10, "charlie", "web", 20, 0),
                      event("3", kMarch10, "echo", "api", 5, 5), event("4", kMarch11, "bravo", "api", 10, 0),
                      event("5", kMarch10, "delta", "api", 0, 0),
                      event("6", kMarch11 + 86400, "zulu", "late", 100, 100)},
                     {1, 1, 1, ""});

  // Alpha and charlie tie at 20, bravo and echo at 10. Ties go by name, so the limit of 3 keeps
  // bravo and cuts echo.
  EXPECT_EQ(cache_.usageTop("claude", "tokens", "model", "2024-03-10", "2024-03-11", 3),
            (std::vector<Cache::LabelValue>{{"alpha", 20}, {"charlie", 20}, {"bravo", 10}}));
  // Four of six models: delta sums to zero and zulu lies a day after the range.
  EXPECT_EQ(cache_.usageTop("claude", "tokens", "model", "2024-03-10", "2024-03-11", 10).size(), 4u);
  // Here delta does count, as a message without tokens, which gives api its three.
  EXPECT_EQ(cache_.usageTop("claude", "messages", "project", "2024-03-10", "2024-03-11", 10),
            (std::vector<Cache::LabelValue>{{"api", 3}, {"web", 2}}));
  // A grouping other than "project" is answered by model.
  EXPECT_EQ(cache_.usageTop("claude", "tokens_out", "anything", "2024-03-10", "2024-03-11", 10),
            (std::vector<Cache::LabelValue>{{"alpha", 10}, {"echo", 5}}));
  EXPECT_EQ(cache_.usageTop("claude", "tokens", "model", "2024-03-10", "2024-03-11", 0).size(), 0u);
  // In SQLite a negative LIMIT means no limit, so it must not reach a query as it is: here it
  // means nothing at all.
  EXPECT_EQ(cache_.usageTop("claude", "tokens", "model", "2024-03-10", "2024-03-11", -1).size(), 0u);
}

TEST_F(CacheUsageTest, SinceAndCountAnswerPerTool) {
  cache_.commitUsage("claude", "/logs/a.jsonl",
                     {event("late", kMarch10 + 300, "m", "p", 1, 2, 3, 4, 0.5),
                      event("early", kMarch10 + 100, "m", "p", 1, 1, 0, 0, 0.25),
                      event("before", kMarch10 - 1, "m", "p", 9, 9, 9, 9, 9)},
                     {1, 1, 1, ""});
  cache_.commitUsage("codex", "/logs/b.jsonl", {event("x", kMarch10 + 200, "m", "p", 5, 5)}, {1, 1, 1, ""});

  // The start time is included, and the result is in order of time although "late" was stored
  // first. Its tokens are 1 + 2 + 3 + 4 = 10.
  EXPECT_EQ(cache_.usageSince("claude", kMarch10 + 100),
            (std::vector<Cache::UsagePoint>{{kMarch10 + 100, 2, 0.25}, {kMarch10 + 300, 10, 0.5}}));
  EXPECT_EQ(cache_.usageCount("claude"), 3);
  EXPECT_EQ(cache_.usageCount("codex"), 1);
  // An unknown tool has a count of zero; it is not an error.
  EXPECT_EQ(cache_.usageCount("other"), 0);
}

// The events from a time on are found by their day, which was fixed in the zone of the computer
// when each was stored: the zones farthest ahead of and behind UTC, an instant the calendar cannot
// place (stored without a day), and equal times in the order they were stored.
TEST_F(CacheUsageTest, SinceFindsEveryEventFromTheTimeOnWhateverZoneFiledIt) {
  constexpr double kFarFuture = 400'000'000'000;  // in the year 14645
  // Each event has its own power of two as tokens, so a point in the result can be traced back to
  // its event.
  const struct {
    const char* zone;
    Event event;
  } stored[] = {
      {"Pacific/Kiritimati", event("ahead", kMarch10 + 7200, "m", "p", 1, 0)},   // filed under March 10
      {"Etc/GMT+12", event("behind", kMarch10 + 3600, "m", "p", 2, 0)},          // filed under March 9
      {"Etc/GMT+12", event("before", kMarch10 - 1, "m", "p", 4, 0)},             // too early
      {"UTC", event("far", kFarFuture, "m", "p", 8, 0)},                          // filed under no day
      {"Etc/GMT+12", event("tie-first", kMarch11, "m", "p", 16, 0)},
      {"Pacific/Kiritimati", event("tie-second", kMarch11, "m", "p", 32, 0)},
  };
  for (const auto& row : stored) {
    // The zone applies while this one event is stored and ends with the turn of the loop. The
    // queries run in the fixture's UTC.
    test::TimeZoneGuard zone(row.zone);
    cache_.commitUsage("claude", "/logs/a.jsonl", {row.event}, {1, 1, 1, ""});
  }
  // The event "behind" is at 01:00 UTC on March 10 but filed under March 9. A search that began at
  // the UTC day of the start time would miss it, so earlier days must be looked at and then
  // narrowed by the exact time.
  EXPECT_EQ(cache_.usageSince("claude", kMarch10),
            (std::vector<Cache::UsagePoint>{{kMarch10 + 3600, 2, 0},
                                            {kMarch10 + 7200, 1, 0},
                                            {kMarch11, 16, 0},
                                            {kMarch11, 32, 0},
                                            {kFarFuture, 8, 0}}));
  // The start time equals that of the event without a day, which is still found; one second later,
  // below, it is not.
  EXPECT_EQ(cache_.usageSince("claude", kFarFuture), (std::vector<Cache::UsagePoint>{{kFarFuture, 8, 0}}));
  EXPECT_EQ(cache_.usageSince("claude", kFarFuture + 1), std::vector<Cache::UsagePoint>{});
}

// A count and the file positions asked again and again follow every change of the tables.
TEST_F(CacheUsageTest, CountFollowsEveryChange) {
  EXPECT_EQ(cache_.usageCount("claude"), 0);
  EXPECT_TRUE(cache_.fileStates("").empty());
  cache_.commitUsage("claude", "/logs/a.jsonl", {event("1", kMarch10, "m", "p", 1, 1)}, {1, 1, 1, ""});
  EXPECT_EQ(cache_.usageCount("claude"), 1);
  EXPECT_EQ(cache_.fileStates("/logs/").at("/logs/a.jsonl").offset, 1);
  // Asked twice with no change in between: a remembered answer has to be the same as a fresh one.
  EXPECT_EQ(cache_.usageCount("claude"), 1);
  // One repeated and one new event, so the count rises by one and not by two.
  cache_.commitUsage("claude", "/logs/a.jsonl",
                     {event("1", kMarch10, "m", "p", 1, 2), event("2", kMarch10, "m", "p", 1, 1)},
                     {2, 2, 1, ""});
  cache_.commitUsage("codex", "/logs/b.jsonl", {event("x", kMarch10, "m", "p", 1, 1)}, {1, 1, 1, ""});
  EXPECT_EQ(cache_.usageCount("claude"), 2);
  EXPECT_EQ(cache_.fileStates("/logs/").at("/logs/a.jsonl").offset, 2);
  EXPECT_EQ(cache_.usageCount("codex"), 1);
  // Clearing takes the tool's events and the positions under the path prefix. The codex event and
  // its file under /logs/b stay.
  cache_.clearUsage("claude", "/logs/a");
  EXPECT_EQ(cache_.usageCount("claude"), 0);
  EXPECT_EQ(cache_.usageCount("codex"), 1);
  EXPECT_EQ(cache_.fileStates("/logs/").size(), 1u);
  cache_.wipe();
  EXPECT_EQ(cache_.usageCount("codex"), 0);
  EXPECT_TRUE(cache_.fileStates("").empty());
}

TEST_F(CacheUsageTest, FilePositionsAndClearingTakeThePathPrefixLiterally) {
  // The paths differ where a pattern would be too generous: x in place of the underscore, upper
  // case, a percent sign and a longer name.
  const std::vector<std::string> paths{"/logs/a_b/1.jsonl", "/logs/axb/1.jsonl", "/LOGS/a_b/1.jsonl",
                                       "/logs/a_b%/1.jsonl", "/logs/a_bc/1.jsonl"};
  for (size_t i = 0; i < paths.size(); ++i) {
    // The offset is too large for 32 bits and the time has a fraction, so a narrowing on the way
    // to the table or back would show.
    cache_.commitUsage("claude", paths[i], {event(std::to_string(i), kMarch10, "m", "p", 1, 1)},
                       {int64_t{1} << 40, static_cast<int64_t>(i), 1710000000.25, "{\"line\":" + std::to_string(i) + "}"});
  }
  cache_.commitUsage("codex", "/logs/a_b/2.jsonl", {event("c", kMarch10, "m", "p", 1, 1)}, {1, 1, 1, ""});

  const auto states = cache_.fileStates("/logs/a_b/");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states.at("/logs/a_b/1.jsonl"), (Cache::FileState{int64_t{1} << 40, 0, 1710000000.25, "{\"line\":0}"}));
  EXPECT_TRUE(states.contains("/logs/a_b/2.jsonl"));
  // The underscore stands for itself: both files in a_b match, and so do those in a_b% and a_bc,
  // but axb does not.
  EXPECT_EQ(cache_.fileStates("/logs/a_").size(), 4u);
  EXPECT_EQ(cache_.fileStates("/nowhere/").size(), 0u);
  EXPECT_EQ(cache_.fileStates("").size(), 6u);

  // The prefix limits the positions, not the events: events that came from other folders go as
  // well. The position of the codex file in a_b is removed too, since positions are not kept by
  // tool, while the codex event stays.
  cache_.clearUsage("claude", "/logs/a_b/");
  EXPECT_EQ(cache_.usageCount("claude"), 0);
  EXPECT_EQ(cache_.usageCount("codex"), 1);
  std::vector<std::string> left;
  for (const auto& [path, state] : cache_.fileStates("")) left.push_back(path);
  EXPECT_EQ(left, (std::vector<std::string>{"/LOGS/a_b/1.jsonl", "/logs/a_b%/1.jsonl", "/logs/a_bc/1.jsonl",
                                            "/logs/axb/1.jsonl"}));
}

TEST_F(CacheUsageTest, EventsAndPositionAreStoredTogetherOrNotAtAll) {
  cache_.commitUsage("claude", "/logs/a.jsonl", {event("1", kMarch10, "m", "p", 1, 1)}, {100, 100, 1, "s1"});
  execute("CREATE TRIGGER refuse BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The insert into files is refused and the commit returns without an exception. The event that
  // belonged to it must be gone as well, or the log would later be read again from the old
  // position with its event already there.
  cache_.commitUsage("claude", "/logs/a.jsonl", {event("2", kMarch10, "m", "p", 1, 1)}, {200, 200, 2, "s2"});

  EXPECT_EQ(cache_.usageCount("claude"), 1);
  EXPECT_EQ(cache_.fileStates("/logs/").at("/logs/a.jsonl"), (Cache::FileState{100, 100, 1, "s1"}));

  // What the failed commit stored is gone for the next one too: the event comes once.
  execute("DROP TRIGGER refuse");
  cache_.commitUsage("claude", "/logs/a.jsonl", {event("2", kMarch10, "m", "p", 1, 1)}, {200, 200, 2, "s2"});
  // The same commit once more, to show that the id is found now that it really is stored.
  cache_.commitUsage("claude", "/logs/a.jsonl", {event("2", kMarch10, "m", "p", 1, 1)}, {200, 200, 2, "s2"});
  EXPECT_EQ(stored("claude"), (std::vector<StoredEvent>{{event("1", kMarch10, "m", "p", 1, 1), "2024-03-10"},
                                                        {event("2", kMarch10, "m", "p", 1, 1), "2024-03-10"}}));
}

// An id meets its stored event whenever and by whichever connection that was stored: in an early
// chunk of many, from a cache opened later, and after another connection added events.
TEST_F(CacheUsageTest, AnIdStoredLongAgoOrByAnotherConnectionIsStillOneEvent) {
  std::vector<Event> many;
  // More events than one chunk holds, all within the first 20 minutes of March 10, so they share a
  // day.
  for (int i = 0; i < 1200; ++i) many.push_back(event("e" + std::to_string(i), kMarch10 + i, "m", "p", 1, 10));
  cache_.commitUsage("codex", "/logs/a.jsonl", many, {1, 1, 1, ""});

  Cache other(file());
  // The first cache has already handled e5 and is not told of this change. Here e5 rises from
  // output 10 to 20, and "new" is stored for the first time.
  other.commitUsage("codex", "/logs/b.jsonl",
                    {event("e5", kMarch11, "m2", "p2", 2, 20), event("new", kMarch11, "m", "p", 3, 30)},
                    {1, 1, 1, ""});
  // Correct only if the other connection's changes are seen: e5 with 19 is refused against 20 but
  // would replace the older 10. "new" is a repeat (40 against 30), e1100 is an equal output deep
  // in the list, and "later" is the one real addition.
  cache_.commitUsage("codex", "/logs/c.jsonl",
                     {event("new", kMarch11, "m", "p", 4, 40), event("e5", kMarch11, "m", "p", 5, 19),
                      event("e1100", kMarch11, "m", "p", 6, 10), event("later", kMarch11, "m", "p", 7, 70)},
                     {1, 1, 1, ""});

  std::vector<StoredEvent> expected;
  for (const Event& e : many) expected.push_back({e, "2024-03-10"});
  expected[5].event.input = 2;
  expected[5].event.output = 20;
  expected[1100].event.input = 6;
  expected.push_back({event("new", kMarch11, "m", "p", 4, 40), "2024-03-11"});
  expected.push_back({event("later", kMarch11, "m", "p", 7, 70), "2024-03-11"});
  EXPECT_EQ(cache_.usageEvents("codex"), expected);
  EXPECT_EQ(Cache(file()).usageEvents("codex"), expected);
  // 1200 events plus "new" and "later".
  EXPECT_EQ(cache_.usageCount("codex"), 1202);
}

// A label's sum adds its events day by day and, within a day, in the order they were stored: the
// same events always give the same sum, to the last bit.
TEST_F(CacheUsageTest, TopSumsAddTheEventsDayByDay) {
  // Doubles near 1e16 are 2 apart. By day the sum is 1 + 1 + 1e16, which is exact. In stored
  // order, 1e16 + 1 would round back to 1e16 twice and lose both ones.
  cache_.commitUsage("claude", "/logs/a.jsonl",
                     {event("late", kMarch11, "m", "p", 0, 0, 0, 0, 1e16), event("a", kMarch10, "m", "p", 0, 0, 0, 0, 1),
                      event("b", kMarch10, "m", "p", 0, 0, 0, 0, 1)},
                     {1, 1, 1, ""});
  EXPECT_EQ(cache_.usageTop("claude", "cost", "model", "2024-03-10", "2024-03-11", 1),
            (std::vector<Cache::LabelValue>{{"m", 1e16 + 2}}));
}

TEST_F(CacheUsageTest, NonFiniteNumbersStayOut) {
  // A bad number in the time, the cost or the input drops that one event; the good event of the
  // same commit is stored.
  cache_.commitUsage("claude", "/logs/a.jsonl",
                     {event("ok", kMarch10, "m", "p", 1, 1), event("nan-ts", kQuietNaN, "m", "p", 1, 1),
                      event("nan-cost", kMarch10, "m", "p", 1, 1, 0, 0, kQuietNaN),
                      event("inf-input", kMarch10, "m", "p", std::numeric_limits<double>::infinity(), 1)},
                     {1, 1, 1, ""});
  EXPECT_EQ(stored("claude"), (std::vector<StoredEvent>{{event("ok", kMarch10, "m", "p", 1, 1), "2024-03-10"}}));

  // A position that cannot be stored takes its events with it.
  for (const double mtime : {kQuietNaN, std::numeric_limits<double>::infinity()}) {
    cache_.commitUsage("claude", "/logs/b.jsonl", {event("more", kMarch10, "m", "p", 1, 1)}, {1, 1, mtime, ""});
    EXPECT_EQ(cache_.usageCount("claude"), 1) << mtime;
    EXPECT_EQ(cache_.fileStates("/logs/b").size(), 0u) << mtime;
  }
}

}  // namespace
}  // namespace morvi
