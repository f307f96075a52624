/*
 * Runs the cache against real SQLite files in a temporary home and checks what reaches the disk,
 * what survives a reopening and what happens when the file or its folder is unusable. The tests
 * drive the cache through its public calls, then look at the tables through a separate short-lived
 * connection, which also plants damage, bad rows and triggers. Opening creates or migrates the
 * schema, or moves a damaged file aside and starts a new one. Closing is final for an object:
 * reopened() returns another one for the same place, which opens the file at its first use. Failed
 * writes are dropped whole and without an exception, so many tests check the state left behind
 * instead of a return value.
 */
#include "core/storage/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/support/days.h"
#include "core/support/json_codec.h"
#include "core/support/log.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The default time has a fraction that a double holds exactly, so a round trip through the table
// can be compared with ==.
QueryResult result(const std::string& status, std::optional<double> value, double asOf = 1700000000.5) {
  QueryResult r;
  r.status = status;
  r.value = value;
  r.asOf = asOf;
  return r;
}

// A fresh data folder with the cache file one folder down, and a second connection of our own to
// look at (and damage) the file behind the cache's back.
class CacheTest : public testing::Test {
 protected:
  // Worked out from folder_ at each call: changing folder_ moves the file and its companions for
  // everything that follows.
  std::filesystem::path file() const { return home_.path() / folder_ / "cache.sqlite"; }
  // The file's name followed by the suffix, in its folder.
  std::filesystem::path companion(std::string_view suffix) const {
    auto path = file();
    path += suffix;
    return path;
  }

  // The first column of each row the query returns, as bytes, so text and blob columns can be
  // compared alike. The connection is opened anew for each call and therefore sees what the cache
  // has committed, not what it holds in memory.
  std::vector<std::string> texts(const std::string& sql) const {
    Database db(file().string(), {});
    return db.read([&](DatabaseConnection& c) {
      std::vector<std::string> values;
      auto select = c.prepare(sql);
      select.bind({});
      while (select.step()) values.push_back(select.blob(0).value_or("<null>"));
      return values;
    });
  }

  int64_t count(const std::string& table) const {
    Database db(file().string(), {});
    return db.read([&](DatabaseConnection& c) {
      // A table name cannot be a bound parameter, so it is joined into the text; callers pass
      // fixed names.
      auto select = c.prepare("SELECT COUNT(*) FROM " + table);
      select.bind({}).step();
      // -1 cannot be a real count, so a failed read does not pass for an empty table.
      return select.integer(0).value_or(-1);
    });
  }

  // Changes the file behind the cache's back. The values are bound to the question marks in order,
  // which lets a test store raw bytes.
  void execute(const std::string& sql, std::initializer_list<Sql::Value> values = {}) const {
    Database db(file().string(), {});
    db.write([&](DatabaseConnection& c) { c.execute(sql, values); });
  }

  test::TempHome home_;
  std::string folder_ = "data";  // the file's folder in home_; a table of cases gives each its own
};

TEST_F(CacheTest, NewDataFolderGetsTheSchemaOnceAndRecordsIt) {
  {
    // The inner scope closes the first cache, so that the second opening below starts from the
    // file alone.
    Cache cache(file());
    cache.setKV("k", "kept");
  }
  // The automatic indexes of the primary keys have no SQL text and are filtered out, and the rowid
  // gives the order of creation. The exact text is compared: an edit to a CREATE statement changes
  // new files only, and existing ones need a migration.
  EXPECT_EQ(texts("SELECT sql FROM sqlite_master WHERE name <> 'schema_migrations' AND sql IS NOT NULL "
                  "ORDER BY rowid"),
            (std::vector<std::string>{
                "CREATE TABLE results (key TEXT PRIMARY KEY, json BLOB NOT NULL, fetched_at REAL NOT NULL)",
                "CREATE TABLE daily (project_id TEXT NOT NULL, metric TEXT NOT NULL, day TEXT NOT NULL, value REAL "
                "NOT NULL, PRIMARY KEY (project_id, metric, day))",
                "CREATE TABLE files (path TEXT PRIMARY KEY, offset INTEGER NOT NULL, size INTEGER NOT NULL, mtime "
                "REAL NOT NULL, state TEXT NOT NULL DEFAULT '')",
                "CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                "CREATE TABLE usage_chunks (tool TEXT NOT NULL, seq INTEGER NOT NULL, count INTEGER NOT NULL, "
                "first_day TEXT NOT NULL, last_day TEXT NOT NULL, last_ts REAL NOT NULL, events BLOB NOT NULL, "
                "PRIMARY KEY (tool, seq)) WITHOUT ROWID",
            }));
  EXPECT_EQ(texts("SELECT id FROM schema_migrations"), (std::vector<std::string>{"v1", "v2", "v3"}));

  // Opening again runs nothing: a second run of any would fail on the existing tables or the
  // index or table already gone.
  Cache again(file());
  EXPECT_EQ(again.kv("k"), "kept");
  EXPECT_EQ(texts("SELECT id FROM schema_migrations"), (std::vector<std::string>{"v1", "v2", "v3"}));
}

// A cache made before the usage events were packed, even before the usage table lost its index by
// time, opens as a current one: every event is carried over with its day, in the order it was
// stored, whatever its id, and the logs' read positions stay, so no log is read again.
TEST_F(CacheTest, AnEarlierCacheWithUsageOpensWithItsEventsAndPositionsKept) {
  std::filesystem::create_directories(file().parent_path());
  {
    // The old file is written through a plain connection and closed before the cache opens it.
    Database old(file().string(), {});
    // Recorded under the id "v1", so the cache skips its own first step and runs the later two.
    // Under another id it would try to create tables that already exist.
    old.migrate(
        {{"v1",
          "CREATE TABLE results (key TEXT PRIMARY KEY, json BLOB NOT NULL, fetched_at REAL NOT NULL);\n"
          "CREATE TABLE daily (project_id TEXT NOT NULL, metric TEXT NOT NULL, day TEXT NOT NULL, "
          "value REAL NOT NULL, PRIMARY KEY (project_id, metric, day));\n"
          "CREATE TABLE usage (tool TEXT NOT NULL, id TEXT NOT NULL, ts REAL NOT NULL, day TEXT NOT NULL, "
          "model TEXT NOT NULL, project TEXT NOT NULL, input REAL NOT NULL, output REAL NOT NULL, "
          "cache_read REAL NOT NULL, cache_write REAL NOT NULL, cost REAL NOT NULL, "
          "PRIMARY KEY (tool, id));\n"
          "CREATE INDEX usage_day ON usage (tool, day);\n"
          "CREATE INDEX usage_ts ON usage (tool, ts);\n"
          "CREATE TABLE files (path TEXT PRIMARY KEY, offset INTEGER NOT NULL, size INTEGER NOT NULL, "
          "mtime REAL NOT NULL, state TEXT NOT NULL DEFAULT '');\n"
          "CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);"}});
    // Stored order and id order are made to differ: 'b' comes before 'a', and the generated codex
    // ids count down from n999 to n0. A migration that read the rows by their primary key would
    // return them in the wrong order.
    old.write([](DatabaseConnection& c) {
      c.execute(
          "INSERT INTO usage VALUES ('claude', 'b', 1710030000, '2024-03-10', 'm', 'p', 1, 2, 3, 4, 0.5)");
      // The empty day must be carried over as it stands, although the time itself lies on
      // 2024-03-10: days are copied, not worked out again.
      c.execute("INSERT INTO usage VALUES ('codex', 'x', 1710030000, '', 'm', 'p', 7, 7, 0, 0, 0.1)");
      c.execute(
          "INSERT INTO usage VALUES ('claude', 'a', 1710040000, '2024-03-10', 'm', 'p', 1, 1, 0, 0, 0.25)");
      // More events than a chunk holds, each on its own day.
      c.execute(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
          "INSERT INTO usage SELECT 'codex', 'n' || (999 - i), 1600000000 + i * 86400, "
          "date(1600000000 + i * 86400, 'unixepoch'), 'model' || (i % 3), 'project', i, 2 * i, 0, 0, i / 8.0 "
          "FROM n");
      c.execute("INSERT INTO files VALUES ('/logs/a.jsonl', 10, 10, 5, '')");
    });
  }
  Cache cache(file());
  // The pattern also matches the indexes usage_day and usage_ts, so a single name proves that the
  // old table and both indexes are gone.
  EXPECT_EQ(texts("SELECT name FROM sqlite_master WHERE name LIKE 'usage%'"),
            std::vector<std::string>{"usage_chunks"});
  EXPECT_EQ(texts("SELECT id FROM schema_migrations"), (std::vector<std::string>{"v1", "v2", "v3"}));
  EXPECT_EQ(cache.usageEvents("claude"),
            (std::vector<Cache::StoredUsage>{{{"b", 1710030000, "m", "p", 1, 2, 3, 4, 0.5}, "2024-03-10"},
                                             {{"a", 1710040000, "m", "p", 1, 1, 0, 0, 0.25}, "2024-03-10"}}));
  std::vector<Cache::StoredUsage> codex{{{"x", 1710030000, "m", "p", 7, 7, 0, 0, 0.1}, ""}};
  for (int i = 0; i < 1000; ++i) {
    const double ts = 1600000000 + i * 86400.0;
    // Repeats in C++ what the recursive INSERT made. For i = 0 that is n999, model0 and cost 0;
    // for i = 999 it is n0 with output 1998. Eighths are exact in binary, so the costs can be
    // compared with ==.
    codex.push_back({{"n" + std::to_string(999 - i), ts, "model" + std::to_string(i % 3), "project", double(i),
                      2.0 * i, 0, 0, i / 8.0},
                     Days::string(ts, Days::utc())});
  }
  EXPECT_EQ(cache.usageEvents("codex"), codex);
  EXPECT_EQ(cache.usageCount("claude"), 2);
  EXPECT_EQ(cache.usageCount("codex"), 1001);
  // The time lies between the two claude events, so one remains, with 1 + 1 = 2 tokens.
  EXPECT_EQ(cache.usageSince("claude", 1710035000), (std::vector<Cache::UsagePoint>{{1710040000, 2, 0.25}}));
  EXPECT_EQ(cache.usageByDay("claude", "cost", "2024-03-10", "2024-03-10"),
            (std::map<std::string, double>{{"2024-03-10", 0.75}}));
  EXPECT_EQ(cache.fileStates("/logs/"),
            (std::map<std::string, Cache::FileState>{{"/logs/a.jsonl", {10, 10, 5, ""}}}));
  // A repeated id still meets the stored event, in the first chunk as in the last.
  cache.commitUsage("claude", "/logs/a.jsonl", {{"b", 1710050000, "m", "p", 9, 9, 0, 0, 1}}, {20, 20, 6, ""});
  // n999 was stored with output 0, and 7 is not less, so its counts are replaced. n0 has output
  // 1998 and is offered 1, so it stays as it was. These are the first and the last of the
  // generated events.
  cache.commitUsage("codex", "/logs/b.jsonl",
                    {{"n999", 1, "m", "p", 5, 7, 0, 0, 0.5}, {"n0", 1, "m", "p", 1, 1, 0, 0, 0}}, {20, 20, 6, ""});
  EXPECT_EQ(cache.usageCount("claude"), 2);
  EXPECT_EQ(cache.usageCount("codex"), 1001);
  // Event b now costs 1 instead of 0.5, and a still 0.25. The repeated id replaced a cost and was
  // not added to it.
  EXPECT_EQ(cache.usageByDay("claude", "cost", "2024-03-10", "2024-03-10"),
            (std::map<std::string, double>{{"2024-03-10", 1.25}}));
  // Index 1 is n999, after x. Its time, day, model and project stay those of the first sighting,
  // though the repeat came with others.
  codex[1].event.input = 5;
  codex[1].event.output = 7;
  codex[1].event.cost = 0.5;
  EXPECT_EQ(cache.usageEvents("codex"), codex);
}

TEST_F(CacheTest, OpeningFailsWhenTheFolderOrTheFileCannotBeUsed) {
  test::writeText(home_.file("plain"), "a file where the folder should be");
  // The parent path is a plain file, so no folder can be made there and the constructor has to
  // throw.
  EXPECT_THROW(Cache(home_.file("plain") / "cache.sqlite"), DatabaseError);
  // A folder in the file's place is no damaged database: it stays where it is.
  std::filesystem::create_directories(file() / "inside");
  // The braces matter: as a statement, Cache(file()) would declare a function named file and open
  // nothing.
  EXPECT_THROW(Cache{file()}, DatabaseError);
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
  EXPECT_FALSE(std::filesystem::exists(companion(".damaged")));
}

TEST_F(CacheTest, ADamagedFileIsKeptAsideAndANewOneTakesItsPlace) {
  // 200 values of 200 bytes are 40,000 bytes, far more than the 8192 that the truncated case
  // keeps. That file still starts like a sound database, and its loss shows further in.
  const auto fullCache = [this] {
    Cache cache(file());
    for (int i = 0; i < 200; ++i) cache.setKV("k" + std::to_string(i), std::string(200, 'v'));
  };
  // The functions run inside the loop, after folder_ is set, so file() gives the folder of the
  // current case.
  const std::vector<std::pair<const char*, std::function<void()>>> damages = {
      {"not a database", [this] { test::writeText(file(), "this is not a database"); }},
      {"random bytes",
       [this] {
         std::string bytes(4096, '\0');
         // A fixed pattern, the same in each run. The first byte is 13 % 251 = 13, which cannot
         // start an SQLite file.
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
         test::writeText(file(), bytes);
       }},
      {"truncated",
       [&] {
         fullCache();
         std::filesystem::resize_file(file(), 8192);
       }},
      {"migration recorded, tables missing",
       [&] {
         // The result is a valid database whose migrations are recorded as done. Opening it runs
         // none of them, so the missing tables have to be noticed in another way.
         fullCache();
         execute("DROP TABLE kv");
         execute("DROP TABLE usage_chunks");
       }},
  };
  size_t logged = 0;
  for (const auto& [label, damage] : damages) {
    // A folder for each case keeps the name ".damaged" free; a second damaged file in the same
    // folder would get a number.
    folder_ = label;
    std::filesystem::create_directories(file().parent_path());
    damage();
    // Read before the opening moves the file away, to compare it byte for byte with the one kept
    // aside.
    const std::string damaged = test::readText(file());
    // Planted after damage(), because some cases open the database there and would deal with these
    // files themselves.
    test::writeText(companion("-wal"), "the log of the damaged file");
    test::writeText(companion("-shm"), "its index");

    Cache cache(file());
    cache.setKV("k", "new");
    EXPECT_EQ(cache.kv("k"), "new") << label;
    EXPECT_EQ(test::readText(companion(".damaged")), damaged) << label;
    // The old log is never played into the new file.
    EXPECT_NE(test::readText(companion("-wal")), "the log of the damaged file") << label;
    // Pending log lines have to be in the file before it is read.
    Log::flush();
    const std::string log = test::readText(Log::url());
    size_t lines = 0;
    for (auto at = log.find("kept as cache.sqlite.damaged"); at != std::string::npos;
         at = log.find("kept as", at + 1)) {
      ++lines;
    }
    // The log grows over the cases, so the expected number goes 1, 2, 3, 4: one line for each file
    // put aside.
    EXPECT_EQ(lines, ++logged) << label;
  }
}

TEST_F(CacheTest, EveryDamagedFileIsKept) {
  std::filesystem::create_directories(file().parent_path());
  for (const std::string content : {"first damage", "second damage"}) {
    // In the second pass this overwrites the good file that the first pass left, so the same path
    // is damaged twice.
    test::writeText(file(), content);
    Cache cache(file());
    EXPECT_EQ(cache.kv("k"), std::nullopt);
  }
  // The first file keeps the plain name and the second gets "-2"; neither replaces the other.
  EXPECT_EQ(test::readText(companion(".damaged")), "first damage");
  EXPECT_EQ(test::readText(companion(".damaged-2")), "second damage");
}

TEST_F(CacheTest, TheFileAndItsCompanionsAreTheOwnersOnly) {
  // With this mask a file would normally be made readable by everyone (0644) and a folder 0755.
  // The strict modes below must therefore come from the cache. The mask belongs to the whole
  // process, so it is put back at the end.
  const mode_t previousMask = ::umask(022);
  {
    Cache cache(file());
    cache.setKV("k", "v");
    // Checked while the cache is open, since SQLite normally removes the log and its index when
    // the last connection closes.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(test::modeOf(companion(suffix)), 0600u) << suffix;
    EXPECT_EQ(test::modeOf(file().parent_path()), 0700u);
  }
  // A file of an earlier run, open to everyone, is tightened when opened.
  std::filesystem::permissions(file(), std::filesystem::perms(0644));
  Cache again(file());
  ::umask(previousMask);
  EXPECT_EQ(test::modeOf(file()), 0600u);
}

TEST_F(CacheTest, SavesEveryResultButErrorsAndReplacesByKey) {
  Cache cache(file());
  // The third result is a failure and gets no row: an error is not kept as if it were data.
  cache.saveResults({{"p|a|total|7d|", result("ok", 1.5)},
                     {"p|b|total|7d|", result("empty", std::nullopt)},
                     {"p|c|total|7d|", QueryResult::failed("Nope.", MetricUnit::count)}});
  EXPECT_EQ(count("results"), 2);
  cache.saveResults({{"p|a|total|7d|", result("ok", 2.5, 1700000100)}});

  const std::map<std::string, QueryResult> expected{{"p|a|total|7d|", result("ok", 2.5, 1700000100)},
                                                    {"p|b|total|7d|", result("empty", std::nullopt)}};
  EXPECT_EQ(cache.loadResults(), expected);
  // The compact JSON form as bytes, and the result's time beside it.
  EXPECT_EQ(texts("SELECT json FROM results WHERE key = 'p|a|total|7d|'"),
            std::vector<std::string>{JsonCodec::dumpCompact(expected.at("p|a|total|7d|").toJson())});
  // The type is checked too, because text and blob would look the same through texts().
  EXPECT_EQ(texts("SELECT typeof(json) || ' ' || fetched_at FROM results WHERE key = 'p|a|total|7d|'"),
            std::vector<std::string>{"blob 1700000100.0"});
}

TEST_F(CacheTest, NonFiniteNumbersNeverReachTheTable) {
  Cache cache(file());
  // Three places hold a number that JSON cannot carry: the value, the time and the second point of
  // the series. On loading, the value is missing, the time is 0 and that point is dropped, while
  // the good fields of the same result survive.
  QueryResult odd = result("ok", kNaN, kInf);
  odd.previous = 3;
  odd.series = std::vector<Point>{{1, 2}, {2, kInf}};
  cache.saveResults({{"p|a|series|7d|", odd}});

  const auto loaded = cache.loadResults();
  ASSERT_EQ(loaded.size(), 1u);
  const QueryResult& back = loaded.at("p|a|series|7d|");
  EXPECT_FALSE(back.value);
  EXPECT_EQ(back.previous, 3);
  EXPECT_EQ(back.series, (std::vector<Point>{{1, 2}}));
  EXPECT_EQ(back.asOf, 0);
  EXPECT_EQ(texts("SELECT '' || fetched_at FROM results"), std::vector<std::string>{"0.0"});

  cache.setDaily("p", "m", "2024-01-01", 4);
  // A value that is not finite is ignored and does not clear what is there: the 4 stays. For a day
  // without a row, as on the next line, none is made.
  cache.setDaily("p", "m", "2024-01-01", kNaN);
  cache.setDaily("p", "m", "2024-01-02", -kInf);
  EXPECT_EQ(cache.daily("p", "m", "2024-01-01", "2024-12-31"), (std::vector<Cache::DayValue>{{"2024-01-01", 4}}));
}

TEST_F(CacheTest, LoadSkipsRowsThatNoLongerDecodeAndKeepsThem) {
  Cache cache(file());
  cache.saveResults({{"p|a|total|7d|", result("ok", 1)},
                     {"p|b|total|7d|", result("ok", 2)},
                     {"p|c|total|7d|", result("ok", 3)}});
  // The length is given because the text starts with a zero byte, at which the constructor would
  // otherwise stop and leave an empty string.
  const std::string garbage("\x00\xff garbage", 10);
  execute("UPDATE results SET json = ? WHERE key = 'p|a|total|7d|'", {Sql::Blob{garbage}});
  // This is valid JSON but lacks fields a result needs, so it is skipped just like the garbage.
  execute("UPDATE results SET json = ? WHERE key = 'p|b|total|7d|'", {Sql::Blob{R"({"status":"ok"})"}});

  const auto loaded = cache.loadResults();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.at("p|c|total|7d|").value, 3);
  EXPECT_EQ(count("results"), 3);
}

TEST_F(CacheTest, DeleteResultsTakesTheProjectPrefixLiterally) {
  // Chosen against LIKE, where _ and % are wildcards and case is ignored for ASCII letters.
  // Deleting "a_b" must take the two keys that start with "a_b|" and leave six: the bare "a_b" has
  // no bar, and in "a_bc" the bar comes later.
  const std::vector<std::string> keys{"a_b|m|total|7d|", "a_b|", "axb|m|total|7d|", "A_B|m|total|7d|",
                                      "a_bc|m|total|7d|", "a%|m|total|7d|", "ab|m|total|7d|", "a_b"};
  const struct {
    std::string project;
    std::vector<std::string> remaining;
  } cases[] = {
      {"a_b", {"A_B|m|total|7d|", "a%|m|total|7d|", "a_b", "a_bc|m|total|7d|", "ab|m|total|7d|", "axb|m|total|7d|"}},
      {"a%", {"A_B|m|total|7d|", "a_b", "a_b|", "a_b|m|total|7d|", "a_bc|m|total|7d|", "ab|m|total|7d|",
              "axb|m|total|7d|"}},
      {"A_B", {"a%|m|total|7d|", "a_b", "a_b|", "a_b|m|total|7d|", "a_bc|m|total|7d|", "ab|m|total|7d|",
               "axb|m|total|7d|"}},
  };
  for (auto c : cases) {
    // Byte order, the same as SQLite's default ORDER BY on text. The loop variable is a copy, so
    // it may be sorted although the table is const.
    std::sort(c.remaining.begin(), c.remaining.end());
    Cache cache(file());
    // The cases share one file, so each starts from empty tables.
    cache.wipe();
    std::map<std::string, QueryResult> results;
    for (const auto& key : keys) results.emplace(key, result("ok", 1));
    cache.saveResults(results);
    // One daily row for each of four projects. Three must remain, which shows that the daily table
    // too is matched exactly and not by pattern.
    for (const std::string project : {"a_b", "axb", "A_B", "a%"}) cache.setDaily(project, "m", "2024-01-01", 1);

    cache.deleteResults(c.project);
    EXPECT_EQ(texts("SELECT key FROM results ORDER BY key"), c.remaining) << c.project;
    EXPECT_EQ(cache.daily(c.project, "m", "2024-01-01", "2024-01-01"), std::vector<Cache::DayValue>{}) << c.project;
    EXPECT_EQ(count("daily"), 3) << c.project;
  }
}

TEST_F(CacheTest, DailyValuesComeByDayWithinTheRange) {
  Cache cache(file());
  // Set out of order, with March 1 given twice: the later 1.5 replaces 1.0. February 29 lies just
  // before the range asked for.
  for (const auto& [day, value] : {std::pair{"2024-03-03", 3.0}, {"2024-03-01", 1.0}, {"2024-03-02", 2.0},
                                   {"2024-03-01", 1.5}, {"2024-02-29", 9.0}}) {
    cache.setDaily("p", "m", day, value);
  }
  cache.setDaily("p", "other", "2024-03-02", 7);
  cache.setDaily("q", "m", "2024-03-02", 8);

  // Both ends belong to the range. Days are compared as text, which works because the form is
  // year, month, day with leading zeros.
  EXPECT_EQ(cache.daily("p", "m", "2024-03-01", "2024-03-03"),
            (std::vector<Cache::DayValue>{{"2024-03-01", 1.5}, {"2024-03-02", 2}, {"2024-03-03", 3}}));
  EXPECT_EQ(cache.daily("p", "m", "2024-03-02", "2024-03-02"), (std::vector<Cache::DayValue>{{"2024-03-02", 2}}));
  // A range that ends before it starts is empty, not an error.
  EXPECT_EQ(cache.daily("p", "m", "2024-03-03", "2024-03-01"), std::vector<Cache::DayValue>{});
}

TEST_F(CacheTest, KeyValuesAreSetReplacedAndRemoved) {
  Cache cache(file());
  EXPECT_EQ(cache.kv("never"), std::nullopt);
  cache.setKV("k", "one");
  cache.setKV("k", R"({"json":true})");
  EXPECT_EQ(cache.kv("k"), R"({"json":true})");
  // Setting nothing removes the key. An empty string, set below, is a value of its own and reads
  // back as one.
  cache.setKV("k", std::nullopt);
  EXPECT_EQ(cache.kv("k"), std::nullopt);
  cache.setKV("empty", "");
  EXPECT_EQ(cache.kv("empty"), "");
}

TEST_F(CacheTest, WipeEmptiesEveryTableOrNothing) {
  Cache cache(file());
  // Puts one row into each of the five tables; commitUsage alone fills two of them, the chunks and
  // the files.
  const auto fill = [&] {
    cache.saveResults({{"p|a|total|7d|", result("ok", 1)}});
    cache.setDaily("p", "m", "2024-01-01", 1);
    cache.setKV("k", "v");
    cache.commitUsage("claude", "/logs/a.jsonl", {{"e1", 1700000000, "m", "p", 1, 2, 3, 4, 0.5}}, {10, 10, 5, ""});
  };
  fill();
  // A failure half-way (here a trigger refusing the last table) leaves all of them as they were.
  execute("CREATE TRIGGER keep_kv BEFORE DELETE ON kv BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The refused wipe does not throw. The counts of 1 that follow show that the deletions made
  // before the failure were rolled back.
  cache.wipe();
  for (const std::string table : {"results", "daily", "usage_chunks", "files", "kv"}) {
    EXPECT_EQ(count(table), 1) << table;
  }

  execute("DROP TRIGGER keep_kv");
  cache.wipe();
  for (const std::string table : {"results", "daily", "usage_chunks", "files", "kv"}) {
    EXPECT_EQ(count(table), 0) << table;
  }
  // The record of migrations is no cached data and outlives a wipe. Without it, the next opening
  // would run the migrations again on existing tables.
  EXPECT_EQ(texts("SELECT id FROM schema_migrations"), (std::vector<std::string>{"v1", "v2", "v3"}));
  fill();
  EXPECT_EQ(cache.loadResults().size(), 1u);
}

TEST_F(CacheTest, ClosedCacheRefusesEverythingForGoodAndANewOneTakesTheFile) {
  auto cache = std::make_shared<Cache>(file());
  cache->setKV("k", "v");
  cache->close();
  EXPECT_FALSE(cache->isOpen());
  // After close() writes are dropped and reads give empty answers, both without an exception, so
  // late callers need no check of their own.
  cache->setKV("k", "changed");
  cache->saveResults({{"p|a|total|7d|", result("ok", 1)}});
  EXPECT_EQ(cache->kv("k"), std::nullopt);
  EXPECT_EQ(cache->loadResults().size(), 0u);
  EXPECT_EQ(cache->usageCount("claude"), 0);

  // The data folder goes while the cache is closed. The new cache brings nothing back on disk
  // until something is stored (reads answer empty values, the first write makes a new file), and
  // the closed one never reaches it.
  std::filesystem::remove_all(file().parent_path());
  // A second object for the same path; the first one stays closed.
  const auto fresh = cache->reopened();
  EXPECT_TRUE(fresh->isOpen());
  EXPECT_EQ(fresh->kv("k"), std::nullopt);
  EXPECT_TRUE(fresh->loadResults().empty());
  EXPECT_FALSE(std::filesystem::exists(file().parent_path()));
  // Written through the closed object while the folder is missing: it must neither bring the
  // folder back nor leave anything for fresh to find.
  cache->setKV("late", "write");
  cache->setDaily("p", "m", "2024-01-01", 1);
  fresh->setKV("k", "new");
  EXPECT_TRUE(std::filesystem::exists(file()));
  EXPECT_FALSE(cache->isOpen());
  EXPECT_EQ(fresh->kv("k"), "new");
  EXPECT_EQ(fresh->kv("late"), std::nullopt);
  EXPECT_TRUE(fresh->daily("p", "m", "2024-01-01", "2024-01-01").empty());

  // Opening an existing file again keeps its data, and a read is enough to open it.
  EXPECT_EQ(fresh->reopened()->kv("k"), "new");
}

TEST_F(CacheTest, AReopenedCacheThatCannotOpenTriesAgainAtTheNextUse) {
  Cache closed(file());
  closed.close();
  std::filesystem::remove_all(file().parent_path());
  test::writeText(file().parent_path(), "a file where the folder should be");
  // Does not throw although the path is blocked, since the file is not opened until it is used.
  const auto reopened = closed.reopened();
  auto& cache = *reopened;
  // This use tries to open, fails, and the value is lost without an exception. The failure is not
  // remembered: once the path is free, the next call opens the file.
  cache.setKV("k", "lost");
  EXPECT_EQ(cache.kv("k"), std::nullopt);

  std::filesystem::remove(file().parent_path());
  cache.setKV("k", "kept");
  EXPECT_EQ(cache.kv("k"), "kept");
  cache.close();
  EXPECT_FALSE(cache.isOpen());
}

TEST(CacheInMemory, HasTheSameSchemaAndStartsEmptyWhenReopened) {
  Cache cache(Cache::inMemory);
  cache.saveResults({{"p|a|total|7d|", result("ok", 1)}});
  cache.setDaily("p", "m", "2024-01-01", 2);
  cache.commitUsage("codex", "/x", {{"e", 1700000000, "m", "p", 1, 1, 0, 0, 0}}, {1, 1, 1, ""});
  EXPECT_EQ(cache.loadResults().size(), 1u);
  EXPECT_EQ(cache.usageCount("codex"), 1);
  // There is no file to come back to, so the new object has a database of its own. The first cache
  // was not closed and keeps its event.
  const auto fresh = cache.reopened();
  EXPECT_EQ(fresh->loadResults().size(), 0u);
  EXPECT_EQ(fresh->usageCount("codex"), 0);
  EXPECT_EQ(cache.usageCount("codex"), 1);
}

TEST_F(CacheTest, CallersOnManyThreadsAreServedOneAtATime) {
  Cache cache(file());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The number t is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 25; ++i) {
        // Keys such as "2.7" belong to one thread, so reading back what was just written cannot be
        // disturbed by another.
        const std::string key = std::to_string(t) + "." + std::to_string(i);
        cache.setKV(key, key);
        EXPECT_EQ(cache.kv(key), key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads times 25 keys. Counted through another connection, this shows that no write was
  // lost.
  EXPECT_EQ(count("kv"), 100);
}

}  // namespace
}  // namespace morvi
