#include "connectors/ai/local/usage_scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "connectors/ai/local/claude_log_parser.h"
#include "connectors/ai/local/local_usage_fixture.h"
#include "connectors/ai/local/log_file_reader.h"
#include "core/storage/database.h"

namespace morvi::local_test {

namespace fs = std::filesystem;

std::string line(const std::string& id, int64_t output = 10, const std::string& model = "test-model-4") {
  return claudeLine({id, kNow - kDay, 100, output, 0, 0, model});
}

class UsageScannerTest : public testing::Test {
 protected:
  UsageScannerTest() : root_(fs::canonical(makeTempFolder("claude-logs"))) {}

  // An hour: a loaded test machine read 72 MB for over a minute, and only the tests of the budget
  // itself mean to run out of it.
  UsageScanner::Outcome scan(double budget = 3600, std::stop_token stop = {}) {
    return UsageScanner(tool_, cache_).scan(budget, kNow, stop);
  }

  // The stored events of the tool by id.
  std::map<std::string, Cache::UsageEvent> stored() const {
    std::map<std::string, Cache::UsageEvent> rows;
    for (auto& [event, day] : Cache(cacheFile_).usageEvents(std::string(usageToolId(tool_)))) {
      rows[event.id] = std::move(event);
    }
    return rows;
  }

  std::set<std::string> storedIds() const {
    std::set<std::string> ids;
    for (const auto& [id, event] : stored()) ids.insert(id);
    return ids;
  }

  std::map<std::string, Cache::FileState> files() const { return cache_.fileStates("/"); }

  LogEnvironment logs_;
  fs::path root_;
  ScopedEnv env_{{"MORVI_CLAUDE_DIR", root_.string()}, {"MORVI_CODEX_DIR", root_.string()}};
  TimeZoneGuard utc_{"UTC"};
  UsageTool tool_ = UsageTool::claude;
  fs::path cacheFile_ = makeTempFolder("cache") / "cache.sqlite";
  Cache cache_{cacheFile_};
};

TEST_F(UsageScannerTest, ReadsNewFilesThenOnlyChangedOnes) {
  const std::string a = line("msg_1") + line("msg_2");
  writeLog(root_ / "a.jsonl", a, kNow - 100.25);
  writeLog(root_ / "p" / "b.jsonl", line("msg_3"), kNow - 50);

  EXPECT_EQ(scan(), (UsageScanner::Outcome{2, 3}));
  EXPECT_EQ(storedIds(), (std::set<std::string>{"msg_1", "msg_2", "msg_3"}));
  const auto rows = files();
  ASSERT_EQ(rows.size(), 2u);
  const Cache::FileState expected{static_cast<int64_t>(a.size()), static_cast<int64_t>(a.size()),
                                  kNow - 100.25, ""};
  EXPECT_EQ(rows.at((root_ / "a.jsonl").string()).offset, expected.offset);
  EXPECT_EQ(rows.at((root_ / "a.jsonl").string()).size, expected.size);
  EXPECT_NEAR(rows.at((root_ / "a.jsonl").string()).mtime, expected.mtime, 1e-6);

  EXPECT_EQ(scan(), (UsageScanner::Outcome{0, 3}));
  writeLog(root_ / "p" / "b.jsonl", line("msg_4"), kNow - 10, true);
  EXPECT_EQ(scan(), (UsageScanner::Outcome{1, 4}));
}

TEST_F(UsageScannerTest, UnterminatedLastLineWaitsForItsLineFeed) {
  std::string partial = line("msg_2");
  partial.pop_back();
  writeLog(root_ / "a.jsonl", line("msg_1") + partial, kNow - 100);

  EXPECT_EQ(scan().filesRead, 1);
  EXPECT_EQ(storedIds(), (std::set<std::string>{"msg_1"}));
  EXPECT_EQ(files().begin()->second.offset, static_cast<int64_t>(line("msg_1").size()));
  // Size and time as read: not opened again, although its last line is still unread.
  EXPECT_EQ(scan().filesRead, 0);

  writeLog(root_ / "a.jsonl", "\n", kNow - 90, true);
  EXPECT_EQ(scan().filesRead, 1);
  EXPECT_EQ(storedIds(), (std::set<std::string>{"msg_1", "msg_2"}));
}

TEST_F(UsageScannerTest, GrownFileIsReadOnFromWhereItStopped) {
  writeLog(root_ / "a.jsonl", line("msg_1") + line("msg_2"), kNow - 100);
  scan();
  // The old lines change in place (same length) and a line is added: only the new line is read.
  writeLog(root_ / "a.jsonl", line("msg_X") + line("msg_Y") + line("msg_3"), kNow - 90);
  EXPECT_EQ(scan().filesRead, 1);
  EXPECT_EQ(storedIds(), (std::set<std::string>{"msg_1", "msg_2", "msg_3"}));
}

TEST_F(UsageScannerTest, ShrunkFileIsReadAgainFromItsStart) {
  writeLog(root_ / "a.jsonl", line("msg_1") + line("msg_2") + line("msg_3"), kNow - 100);
  scan();
  writeLog(root_ / "a.jsonl", line("msg_4", 5) + line("msg_1", 50), kNow - 90);
  EXPECT_EQ(scan(), (UsageScanner::Outcome{1, 4}));
  const auto events = stored();
  EXPECT_EQ(events.at("msg_4").output, 5);
  EXPECT_EQ(events.at("msg_1").output, 50);  // the same call again, with more output
  EXPECT_EQ(files().begin()->second.offset,
            static_cast<int64_t>((line("msg_4", 5) + line("msg_1", 50)).size()));
}

TEST_F(UsageScannerTest, CodexFilesCarryTheirStateBetweenReads) {
  tool_ = UsageTool::codex;
  const fs::path file = root_ / "2025" / "06" / "14" / "rollout-1.jsonl";
  writeLog(file, codexTurnContext("gpt-5", "/w/alpha") + codexTokenCount(kNow - kDay, 100, 0, 10, 110),
           kNow - 100);
  scan();
  writeLog(file,
           codexTokenCount(kNow - kDay + 1, 100, 0, 10, 110) +  // repeats the last total
               codexTokenCount(kNow - kDay + 2, 200, 0, 20, 330),
           kNow - 90, true);
  EXPECT_EQ(scan(), (UsageScanner::Outcome{1, 2}));
  auto events = stored();
  EXPECT_EQ(events.at("rollout-1:2").output, 20);
  EXPECT_EQ(events.at("rollout-1:2").model, "gpt-5");
  EXPECT_EQ(events.at("rollout-1:2").project, "alpha");
  EXPECT_EQ(Json::parse(files().at(file.string()).state),
            Json::parse(R"({"cwd": "/w/alpha", "model": "gpt-5", "n": 2, "total": 330})"));

  // Rewritten shorter: read from the start with a fresh state, so numbering starts again.
  writeLog(file, codexTurnContext("gpt-5-mini", "/w/beta") + codexTokenCount(kNow - kDay, 100, 0, 40, 140),
           kNow - 80);
  EXPECT_EQ(scan(), (UsageScanner::Outcome{1, 2}));
  events = stored();
  EXPECT_EQ(events.at("rollout-1:1").output, 40);
  EXPECT_EQ(events.at("rollout-1:1").model, "gpt-5");  // a stored event keeps where it came from
}

TEST_F(UsageScannerTest, FilesOlderThanHundredDaysAreNotRead) {
  writeLog(root_ / "old.jsonl", line("msg_old"), kNow - 8'640'000 - 1);
  writeLog(root_ / "edge.jsonl", line("msg_edge"), kNow - 8'640'000);
  EXPECT_EQ(scan().filesRead, 1);
  EXPECT_EQ(storedIds(), (std::set<std::string>{"msg_edge"}));
}

TEST_F(UsageScannerTest, OnlyVisibleFilesEndingInLowerCaseJsonl) {
  for (const char* name : {".hidden.jsonl", ".cache/a.jsonl", "UPPER.JSONL", "mixed.Jsonl", "c.jsonl.bak",
                           "d.json", "visible.jsonl", "folder.jsonl/inside.jsonl"}) {
    writeLog(root_ / name, line(std::string("msg_") + fs::path(name).stem().string()), kNow - 100);
  }
  scan();
  EXPECT_EQ(storedIds(), (std::set<std::string>{"msg_visible", "msg_inside"}));
}

TEST_F(UsageScannerTest, CarriageReturnsAndShortLines) {
  std::string crlf = line("msg_1");
  crlf.insert(crlf.size() - 1, "\r");
  writeLog(root_ / "a.jsonl", "\n{}\nab\n" + crlf + "\r\n" + line("msg_2"), kNow - 100);
  EXPECT_EQ(scan().total, 2);
  EXPECT_EQ(files().begin()->second.offset, static_cast<int64_t>(fs::file_size(root_ / "a.jsonl")));
}

TEST_F(UsageScannerTest, OverlongUnterminatedPieceIsDroppedAndReadingGoesOn) {
  {
    std::ofstream out(root_ / "a.jsonl", std::ios::binary);
    out << line("msg_1");
    const std::string block(1024 * 1024, 'x');
    for (size_t written = 0; written <= LogFileReader::maxCarry + LogFileReader::defaultChunkSize;
         written += block.size()) {
      out << block;
    }
    out << "\n" << line("msg_2");
  }
  setModified(root_ / "a.jsonl", kNow - 100);
  scan();
  EXPECT_EQ(storedIds(), (std::set<std::string>{"msg_1", "msg_2"}));
  EXPECT_EQ(files().begin()->second.offset, static_cast<int64_t>(fs::file_size(root_ / "a.jsonl")));
}

TEST_F(UsageScannerTest, NewestFilesAreReadFirst) {
  // Both files log the same call; the file read first fixes the stored model.
  writeLog(root_ / "a.jsonl", line("msg_1", 10, "older"), kNow - 20);
  writeLog(root_ / "b.jsonl", line("msg_1", 10, "newer"), kNow - 10);
  writeLog(root_ / "c.jsonl", line("msg_2", 10, "first by name"), kNow - 30);
  writeLog(root_ / "d.jsonl", line("msg_2", 10, "second by name"), kNow - 30);
  scan();
  EXPECT_EQ(stored().at("msg_1").model, "newer");
  EXPECT_EQ(stored().at("msg_2").model, "first by name");
}

TEST_F(UsageScannerTest, SpentBudgetOrStopReadsNothing) {
  writeLog(root_ / "a.jsonl", line("msg_1"), kNow - 100);
  scan();
  writeLog(root_ / "b.jsonl", line("msg_2"), kNow - 100);
  EXPECT_EQ(scan(-1), (UsageScanner::Outcome{0, 1, kNow - 100}));
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(scan(60, stop.get_token()), (UsageScanner::Outcome{0, 1, kNow - 100}));
  EXPECT_EQ(scan(), (UsageScanner::Outcome{1, 2}));
}

// The budget holds inside one file too: a scan that runs out stops at a line boundary with what it
// read committed, and the following scans go on from there until every line is read once.
TEST_F(UsageScannerTest, BudgetEndsAScanInsideAFileAndTheNextGoesOn) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += line("msg_" + std::to_string(i));
  const fs::path file = root_ / "a.jsonl";
  writeLog(file, text, kNow - 100);
  // Every look at the clock is a second later; reads of 1 KiB cut the file into many pieces.
  double seconds = 0;
  const UsageScanner scanner(
      tool_, cache_, [&] { return seconds += 1; }, 1024);

  const auto first = scanner.scan(3.5, kNow);
  EXPECT_EQ(first.unreadUntil, kNow - 100);
  EXPECT_EQ(first.filesRead, 1);
  const int64_t offset = files().at(file.string()).offset;
  ASSERT_GT(offset, 0);
  ASSERT_LT(offset, static_cast<int64_t>(text.size()));
  EXPECT_EQ(text[static_cast<size_t>(offset) - 1], '\n');
  EXPECT_EQ(first.total, static_cast<int64_t>(storedIds().size()));
  EXPECT_GT(first.total, 0);

  int scans = 1;
  while (!scanner.scan(3.5, kNow).complete()) ASSERT_LT(++scans, 100);
  EXPECT_GT(scans, 2);
  EXPECT_EQ(storedIds().size(), 40u);
  EXPECT_EQ(files().at(file.string()).offset, static_cast<int64_t>(text.size()));
  EXPECT_EQ(scanner.scan(3.5, kNow), (UsageScanner::Outcome{0, 40}));
}

// A file written to as fast as it is read is read up to the size the listing saw; the scan ends,
// and what came later waits for the next one.
TEST_F(UsageScannerTest, AFileThatGrowsWhileReadIsNotChased) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += line("msg_" + std::to_string(i));
  const fs::path file = root_ / "a.jsonl";
  writeLog(file, text, kNow - 100);
  int clockReads = 0;
  int appended = 0;
  const UsageScanner scanner(
      tool_, cache_,
      [&] {
        // The first look at the clock starts the scan, before the listing; the later ones come
        // between pieces of the file, while the tool writes on.
        if (++clockReads > 1 && appended < 200) {
          writeLog(file, line("late_" + std::to_string(appended++)), kNow - 50, true);
        }
        return 0.0;
      },
      1024);

  EXPECT_TRUE(scanner.scan(60, kNow).complete());
  EXPECT_EQ(storedIds().size(), 10u);
  EXPECT_EQ(files().at(file.string()).offset, static_cast<int64_t>(text.size()));
}

TEST_F(UsageScannerTest, FolderLinksAreNotFollowed) {
  const fs::path outside = makeTempFolder("outside");
  writeLog(outside / "b.jsonl", line("msg_outside"), kNow - 100);
  writeLog(root_ / "p" / "a.jsonl", line("msg_1"), kNow - 100);
  fs::create_directory_symlink(root_, root_ / "p" / "loop");
  fs::create_directory_symlink(outside, root_ / "out");
  EXPECT_EQ(scan(), (UsageScanner::Outcome{1, 1}));
  EXPECT_EQ(storedIds(), (std::set<std::string>{"msg_1"}));
}

TEST_F(UsageScannerTest, PipesAreNeverOpened) {
  ASSERT_EQ(mkfifo((root_ / "pipe.jsonl").c_str(), 0600), 0);
  fs::create_symlink(root_ / "pipe.jsonl", root_ / "link.jsonl");
  writeLog(root_ / "a.jsonl", line("msg_1"), kNow - 100);
  EXPECT_EQ(scan(), (UsageScanner::Outcome{1, 1}));

  // Should a pipe take a file's place after the listing, the reader refuses it without blocking.
  LogFileReader reader;
  ClaudeLines parser;
  std::vector<Cache::UsageEvent> events;
  EXPECT_FALSE(reader.read((root_ / "pipe.jsonl").string(), 0, 1 << 20, parser, events).has_value());
}

TEST_F(UsageScannerTest, FileLinkedFromOutsideIsReadOnByItsOwnPath) {
  const fs::path outside = fs::canonical(makeTempFolder("outside"));
  writeLog(outside / "real.jsonl", line("msg_1"), kNow - 100);
  fs::create_symlink(outside / "real.jsonl", root_ / "linked.jsonl");
  EXPECT_EQ(scan().filesRead, 1);
  EXPECT_EQ(files().count((outside / "real.jsonl").string()), 1u);

  EXPECT_EQ(scan().filesRead, 0);
  writeLog(outside / "real.jsonl", line("msg_X") + line("msg_2"), kNow - 90);
  EXPECT_EQ(scan().filesRead, 1);
  EXPECT_EQ(storedIds(), (std::set<std::string>{"msg_1", "msg_2"}));
}

TEST_F(UsageScannerTest, FileReachedThroughSeveralFoldersIsOneFile) {
  // The configured folder, ~/.claude/projects linked to it, and a file link in the third folder.
  const fs::path config = fs::canonical(makeTempFolder("claude-config"));
  const ScopedEnv env{{"MORVI_CLAUDE_DIR", std::nullopt}, {"CLAUDE_CONFIG_DIR", config.string()}};
  const fs::path file = config / "projects" / "p" / "a.jsonl";
  writeLog(file, line("msg_1") + line("msg_2"), kNow - 100);
  fs::create_directories(logs_.home() / ".claude");
  fs::create_directory_symlink(config / "projects", logs_.home() / ".claude" / "projects");
  fs::create_directories(logs_.home() / ".config" / "claude" / "projects");
  fs::create_symlink(file, logs_.home() / ".config" / "claude" / "projects" / "linked.jsonl");

  EXPECT_EQ(scan(), (UsageScanner::Outcome{1, 2}));
  const auto rows = files();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.begin()->first, file.string());
  EXPECT_EQ(scan().filesRead, 0);
}

// Everything a scan leaves in a cache file: the events of both tools, the files table and the
// key-value state.
std::string contentsOf(const fs::path& cacheFile) {
  std::string text;
  {
    // The order too: equal times are read back in it.
    Cache cache(cacheFile);
    for (const std::string tool : {"claude", "codex"}) {
      for (const auto& [e, day] : cache.usageEvents(tool)) {
        text += tool + "|" + e.id + "|" + std::to_string(e.ts) + "|" + day + "|" + e.model + "|" + e.project +
                "|" + std::to_string(e.input) + "|" + std::to_string(e.output) + "|" +
                std::to_string(e.cacheRead) + "|" + std::to_string(e.cacheWrite) + "|" +
                std::to_string(e.cost) + "|\n";
      }
    }
  }
  struct Table {
    const char* sql;
    std::vector<bool> numeric;  // per column
  };
  const Table tables[] = {
      {"SELECT path, offset, size, mtime, state FROM files ORDER BY path", {false, true, true, true, false}},
      {"SELECT key, value FROM kv ORDER BY key", {false, false}},
  };
  Database db(cacheFile.string(), {});
  return text + db.read([&](DatabaseConnection& c) {
    std::string rows;
    for (const Table& table : tables) {
      auto select = c.prepare(table.sql);
      select.bind({});
      while (select.step()) {
        for (int column = 0; column < static_cast<int>(table.numeric.size()); ++column) {
          rows += table.numeric[column] ? std::to_string(select.real(column).value_or(-1))
                                        : select.text(column).value_or("?");
          rows += "|";
        }
        rows += "\n";
      }
    }
    return rows;
  });
}

// Files parsed on several threads, and pieces of several files committed together, leave what one
// thread committing every piece at once leaves: the same events, positions, parser states and
// limit windows after every scan, also when the budget ends scans inside files, for both tools.
TEST_F(UsageScannerTest, ParsingOnSeveralThreadsAndCommittingTogetherChangeNothing) {
  // The files table is keyed by path alone: each tool reads a folder of its own.
  const fs::path codexRoot = fs::canonical(makeTempFolder("codex-logs"));
  const ScopedEnv codexEnv{{"MORVI_CODEX_DIR", codexRoot.string()}};
  for (int i = 0; i < 14; ++i) {
    std::string claude;
    std::string codex = codexTurnContext("gpt-5", "/w/p" + std::to_string(i % 3));
    for (int j = 0; j < 24; ++j) {
      // The same call logged in several files, and again within a file with other counts: the
      // file committed first must fix its model, and the counts must follow every line in turn.
      const std::string id = "msg_" + std::to_string((i * 24 + j) % 200);
      claude += line(id, 10 + i, "model-" + std::to_string(i));
      if (j % 4 == 0) {
        claude += claudeLine({id, kNow - kDay, 100 + j, 10 + i - j % 8, j, 0, "model-" + std::to_string(i)});
      }
      const double ts = kNow - kDay + i * 100 + j;
      const OrderedJson limits{{"primary", {{"used_percent", i + j}, {"window_minutes", 300}}}};
      codex += codexTokenCount(ts, 100 + j, 10, 5 + i, 1000 * (j + 1),
                               j % 5 == 0 ? std::optional(limits) : std::nullopt);
    }
    // Some files share a modification time: their order is the listing's.
    const double mtime = kNow - 1000 + (i % 4 == 0 ? 0 : i);
    writeLog(root_ / ("p" + std::to_string(i % 3)) / ("s" + std::to_string(i) + ".jsonl"), claude, mtime);
    writeLog(codexRoot / "2025" / "06" / ("rollout-" + std::to_string(i) + ".jsonl"), codex, mtime);
  }
  struct Variant {
    size_t threads;
    size_t commitEvents;
  };
  // Against the first: batches cut by their size within a scan, and the batches of a real scan.
  const Variant variants[] = {{1, 0}, {1, 50}, {4, UsageScanner::defaultCommitEvents}};
  std::vector<fs::path> files{cacheFile_};
  std::vector<std::unique_ptr<Cache>> others;
  for (size_t v = 1; v < std::size(variants); ++v) {
    files.push_back(makeTempFolder("cache-" + std::to_string(v)) / "cache.sqlite");
    others.push_back(std::make_unique<Cache>(files.back()));
  }
  for (const UsageTool tool : {UsageTool::claude, UsageTool::codex}) {
    SCOPED_TRACE(std::string(usageToolId(tool)));
    // Every look at the clock is a second later; reads of 1 KiB cut each file into several pieces.
    std::vector<double> seconds(std::size(variants), 0);
    std::vector<UsageScanner> scanners;
    for (size_t v = 0; v < std::size(variants); ++v) {
      scanners.emplace_back(
          tool, v == 0 ? cache_ : *others[v - 1], [&seconds, v] { return seconds[v] += 1; }, 1024,
          variants[v].threads, variants[v].commitEvents);
    }
    for (int scans = 0;; ++scans) {
      ASSERT_LT(scans, 100);
      const auto expected = scanners[0].scan(40.5, kNow);
      for (size_t v = 1; v < std::size(variants); ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(scanners[v].scan(40.5, kNow), expected);
        ASSERT_EQ(contentsOf(files[v]), contentsOf(cacheFile_));
      }
      if (expected.complete()) break;
    }
  }
  EXPECT_NE(contentsOf(cacheFile_).find("codex:limits"), std::string::npos);
}

}  // namespace morvi::local_test
