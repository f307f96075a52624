#include "connectors/shared/day_book_refill.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/morvi_error.h"
#include "core/storage/cache.h"
#include "support/ai_test_days.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

// Day T is 2026-03-10 (UTC).
using test::day;
using test::key;
const double kRefillNoon = test::noon();

Query refillQuery(QueryKind kind, std::string range) {
  return {.projectId = "prj", .metric = "tokens", .kind = kind, .range = std::move(range), .dimension = {}};
}

// A loader that records the spans it was asked for and answers a scripted map.
struct Loader {
  std::vector<std::pair<double, double>> calls;
  std::map<std::string, DayBook::Entry> answer;

  DayLoader function() {
    return [this](double start, double end) {
      calls.emplace_back(start, end);
      return answer;
    };
  }
};

DayBook::Entry entryOf(double tokens, const std::string& model = "m") {
  DayBook::Entry entry;
  entry.add("tokens", tokens, "models", model);
  return entry;
}

void storeDays(Cache& cache, const std::vector<int>& offsets) {
  DayBook book;
  for (int offset : offsets) book.days[key(offset)] = entryOf(offset);
  book.save(cache, "k");
}

std::vector<int> range(int first, int last) {
  std::vector<int> offsets;
  for (int i = first; i <= last; ++i) offsets.push_back(i);
  return offsets;
}

TEST(DayBookRefillTest, TodayIsTheStartOfTheUtcDay) {
  EXPECT_EQ(today(kRefillNoon), day(0));
  EXPECT_EQ(today(day(0)), day(0));
  EXPECT_EQ(today(day(1) - 1), day(0));
}

TEST(DayBookRefillTest, EarliestDayOfEachRangeAndKind) {
  struct Case {
    const char* range;
    int total;
    int other;
  };
  for (const Case& c : std::vector<Case>{{"today", -1, 0},
                                         {"yesterday", -2, -1},
                                         {"7d", -13, -6},
                                         {"28d", -55, -27},
                                         {"30d", -59, -29},
                                         {"90d", -179, -89},
                                         {"fortnight", -13, -6}}) {
    SCOPED_TRACE(c.range);
    EXPECT_EQ(earliestDay({refillQuery(QueryKind::total, c.range)}, kRefillNoon, 0), day(c.total));
    for (QueryKind kind : {QueryKind::series, QueryKind::list, QueryKind::realtime, QueryKind::limit}) {
      EXPECT_EQ(earliestDay({refillQuery(kind, c.range)}, kRefillNoon, 0), day(c.other));
    }
  }
}

TEST(DayBookRefillTest, EarliestDayTakesTheEarliestNeedAndTheExtraDays) {
  EXPECT_EQ(earliestDay({}, kRefillNoon, 0), day(0));
  EXPECT_EQ(earliestDay({refillQuery(QueryKind::total, "7d"), refillQuery(QueryKind::series, "today")},
                        kRefillNoon, 0),
            day(-13));
  EXPECT_EQ(earliestDay({refillQuery(QueryKind::series, "90d")}, kRefillNoon, 0), day(-89));
  EXPECT_EQ(earliestDay({refillQuery(QueryKind::series, "today"), refillQuery(QueryKind::series, "30d")},
                        kRefillNoon, 3),
            day(-32));
}

TEST(DayBookRefillTest, AsksTheLoaderFromTheFirstGapThroughToday) {
  struct Case {
    const char* name;
    std::vector<int> stored;
    int from;
    int expectedStart;
  };
  std::vector<int> withoutFive = range(-13, -1);
  std::erase(withoutFive, -5);
  for (const Case& c : std::vector<Case>{
           {"empty book", {}, -13, -13},
           {"settled days held", range(-13, -3), -13, -2},
           {"one day missing", withoutFive, -13, -5},
           {"from today", range(-13, 0), 0, 0},
           {"from yesterday", range(-13, 0), -1, -1},
           {"from the future", {}, 3, 0},
       }) {
    SCOPED_TRACE(c.name);
    Cache cache(Cache::inMemory);
    storeDays(cache, c.stored);
    Loader loader;
    refreshed(cache, "k", day(c.from), kRefillNoon, loader.function());
    ASSERT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(loader.calls[0], std::make_pair(day(c.expectedStart), day(1)));
  }
}

TEST(DayBookRefillTest, LoadedDaysReplaceStoredEntriesWholeAndOthersStay) {
  Cache cache(Cache::inMemory);
  DayBook stored;
  stored.days[key(-5)] = entryOf(5);
  stored.days[key(-2)] = entryOf(2, "old-model");
  stored.save(cache, "k");

  Loader loader;
  loader.answer[key(-2)] = entryOf(20, "new-model");
  loader.answer[key(0)];
  const DayBook book = refreshed(cache, "k", day(-5), kRefillNoon, loader.function());

  DayBook expected;
  expected.days[key(-5)] = entryOf(5);
  expected.days[key(-2)] = entryOf(20, "new-model");
  expected.days[key(0)];
  EXPECT_EQ(book, expected);
  EXPECT_EQ(DayBook::load(cache, "k"), expected);
}

TEST(DayBookRefillTest, NothingLoadedWritesTheStoredBookBackTrimmed) {
  Cache cache(Cache::inMemory);
  DayBook big;
  for (int offset = -449; offset <= 0; ++offset) big.days[key(offset)] = entryOf(1);
  cache.setKV("k", big.encode());
  Loader loader;
  const DayBook book = refreshed(cache, "k", day(-13), kRefillNoon, loader.function());
  EXPECT_EQ(book, big);
  const DayBook stored = DayBook::load(cache, "k");
  EXPECT_EQ(stored.days.size(), DayBook::maxStoredDays);
  EXPECT_EQ(stored.days.begin()->first, key(-399));
}

TEST(DayBookRefillTest, ALoaderFailureStoresNothing) {
  Cache cache(Cache::inMemory);
  storeDays(cache, range(-13, -1));
  const auto before = cache.kv("k");
  const MorviError error = test::thrownError([&] {
    refreshed(cache, "k", day(-13), kRefillNoon, [](double, double) -> std::map<std::string, DayBook::Entry> {
      throw MorviError(MorviError::Kind::rateLimited, "OpenAI is rate limiting requests.", 30);
    });
  });
  EXPECT_EQ(error.kind(), MorviError::Kind::rateLimited);
  EXPECT_EQ(error.retryAfter(), 30);
  EXPECT_EQ(cache.kv("k"), before);
}

TEST(DayBookRefillTest, SuccessiveFetchesReadOnlyUnsettledDays) {
  Cache cache(Cache::inMemory);
  Loader first;
  for (int offset = -13; offset <= 0; ++offset) first.answer[key(offset)] = entryOf(1);
  refreshed(cache, "k", day(-13), kRefillNoon, first.function());
  EXPECT_EQ(first.calls[0].first, day(-13));

  // 23:59 on day T reads T-2 to T; 00:01 on T+1 reads T-1 to T+1, and T-2 is settled from then on.
  Loader late;
  refreshed(cache, "k", day(-13), day(1) - 60, late.function());
  EXPECT_EQ(late.calls[0], std::make_pair(day(-2), day(1)));
  Loader nextDay;
  nextDay.answer[key(1)] = entryOf(9);
  const DayBook book = refreshed(cache, "k", day(-12), day(1) + 60, nextDay.function());
  EXPECT_EQ(nextDay.calls[0], std::make_pair(day(-1), day(2)));
  EXPECT_EQ(book.days.size(), 15u);
}

}  // namespace
}  // namespace morvi
