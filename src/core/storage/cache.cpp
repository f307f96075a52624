#include "core/storage/cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <system_error>
#include <utility>

#include "core/storage/store_files.h"
#include "core/storage/usage_table.h"
#include "core/support/files.h"
#include "core/support/json_codec.h"
#include "core/support/log.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

const Database::Migration kSchemaV1{
    "v1",
    "CREATE TABLE results (key TEXT PRIMARY KEY, json BLOB NOT NULL, fetched_at REAL NOT NULL);\n"
    "CREATE TABLE daily (project_id TEXT NOT NULL, metric TEXT NOT NULL, day TEXT NOT NULL, value REAL NOT NULL, "
    "PRIMARY KEY (project_id, metric, day));\n"
    "CREATE TABLE usage (tool TEXT NOT NULL, id TEXT NOT NULL, ts REAL NOT NULL, day TEXT NOT NULL, "
    "model TEXT NOT NULL, project TEXT NOT NULL,\n"
    "    input REAL NOT NULL, output REAL NOT NULL, cache_read REAL NOT NULL, cache_write REAL NOT NULL, "
    "cost REAL NOT NULL, PRIMARY KEY (tool, id));\n"
    "CREATE INDEX usage_day ON usage (tool, day);\n"
    "CREATE INDEX usage_ts ON usage (tool, ts);\n"
    "CREATE TABLE files (path TEXT PRIMARY KEY, offset INTEGER NOT NULL, size INTEGER NOT NULL, "
    "mtime REAL NOT NULL, state TEXT NOT NULL DEFAULT '');\n"
    "CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);"};

// Every stored event updated three indexes besides its row, which made storing a first scan's
// events cost as much as reading the logs on every core. The usage day index serves the look-back
// by time as well (see usageSince), so the index by time went; the rows stay as they are.
const Database::Migration kSchemaV2{"v2", "DROP INDEX usage_ts;"};

// A row per event, with its two indexes, cost SQLite more to store than reading the logs took on
// every core: each tool's events are kept packed in chunks instead (see usage_table.h), carried
// over in the order they were stored.
const Database::Migration kSchemaV3{"v3", UsageTable::createSql, UsageTable::carryOverRows};

const std::vector<Database::Migration> kSchema{kSchemaV1, kSchemaV2, kSchemaV3};

constexpr std::chrono::milliseconds kBusyTimeout{5000};

std::filesystem::path companion(std::filesystem::path file, std::string_view suffix) {
  file += suffix;
  return file;
}

// SQLite creates a new file readable by everyone (and its log and journal alike, which take the
// file's mode), so the file is made here first, for its owner only.
void prepareFile(const std::filesystem::path& file) {
  if (file.has_parent_path() && !Files::createPrivateFolders(file.parent_path())) {
    throw DatabaseError("cannot create the folder of the cache");
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  Files::makePrivate(file);
  for (const auto suffix : StoreFiles::companionSuffixes) Files::makePrivate(companion(file, suffix));
}

std::shared_ptr<Database> openFile(const std::filesystem::path& file) {
  prepareFile(file);
  auto db = std::make_shared<Database>(file.string(), Database::Options{kBusyTimeout, true});
  db->migrate(kSchema);
  db->requireTables({"results", "daily", "usage_chunks", "files", "kv"});
  return db;
}

// Moves a damaged file aside with any log or journal SQLite left beside it, which would otherwise
// be played into the new file; the shared-memory index only describes the old log and goes.
void keepDamaged(const std::filesystem::path& file) {
  const auto kept = Files::moveAside(file, StoreFiles::damagedSuffix);
  if (!kept) throw DatabaseError("cannot set the damaged cache aside");
  std::error_code ignored;
  for (const auto suffix : StoreFiles::companionSuffixes) {
    if (suffix == "-shm") {
      std::filesystem::remove(companion(file, suffix), ignored);
    } else if (StoreFiles::isPresent(companion(file, suffix))) {
      std::filesystem::rename(companion(file, suffix), companion(*kept, suffix), ignored);
    }
  }
  Log::info("cache: " + file.filename().string() + " was damaged and is kept as " +
            kept->filename().string() + "; starting with an empty cache");
}

// The cache holds nothing that cannot be fetched again: a file that is not a whole database is
// set aside and replaced by a new one, where a failure of the moment (a full disk, a read-only
// folder) is reported.
std::shared_ptr<Database> openDatabase(const std::optional<std::filesystem::path>& file) {
  if (!file) {
    std::shared_ptr<Database> db = Database::inMemory();
    db->migrate(kSchema);
    return db;
  }
  try {
    return openFile(*file);
  } catch (const DatabaseError& error) {
    if (!error.isDamage()) throw;
  }
  keepDamaged(*file);
  return openFile(*file);
}

struct StoredRow {
  std::string key;
  std::string json;
};

}  // namespace

Cache::Cache(std::filesystem::path file) : file_(std::move(file)), db_(openDatabase(file_)) {}

Cache::Cache(InMemory) : db_(openDatabase(std::nullopt)) {}

Cache::Cache(std::filesystem::path file, OpenOnUse) : file_(std::move(file)), openOnUse_(true) {}

Cache::~Cache() = default;

std::shared_ptr<Database> Cache::database(Use use) const {
  std::lock_guard lock(handleMutex_);
  if (!db_ && openOnUse_ && (use == Use::write || StoreFiles::isPresent(*file_))) {
    try {
      db_ = openDatabase(file_);
      openOnUse_ = false;
    } catch (const DatabaseError&) {
      // Tried again at the next use: the folder may be writable by then.
    }
  }
  return db_;
}

void Cache::close() {
  std::shared_ptr<Database> db;
  {
    std::lock_guard lock(handleMutex_);
    db = std::move(db_);
    openOnUse_ = false;
  }
  // A caller that took the handle just before keeps the object, but finds it closed.
  if (db) db->close();
}

std::shared_ptr<Cache> Cache::reopened() const {
  return file_ ? std::make_shared<Cache>(*file_, openOnUse) : std::make_shared<Cache>(inMemory);
}

bool Cache::isOpen() const {
  std::lock_guard lock(handleMutex_);
  return db_ != nullptr || openOnUse_;
}

void Cache::saveResults(const std::map<std::string, QueryResult>& results) {
  // Encoding happens before the block, so the queue is held only for the inserts.
  saveEncoded(encodeResults(results));
}

std::vector<Cache::EncodedResult> Cache::encodeResults(const std::map<std::string, QueryResult>& results) {
  std::vector<EncodedResult> rows;
  rows.reserve(results.size());
  for (const auto& [key, result] : results) {
    if (result.status == "error") continue;
    try {
      // The encoder writes a non-finite asOf as 0; the column keeps the same value.
      rows.push_back({key, JsonCodec::dumpCompact(result.toJson()), Numbers::finite(result.asOf).value_or(0)});
    } catch (const std::exception&) {
    }
  }
  return rows;
}

void Cache::saveEncoded(const std::vector<EncodedResult>& rows) {
  if (rows.empty()) return;
  write([&](DatabaseConnection& db) {
    auto insert = db.prepare("INSERT OR REPLACE INTO results (key, json, fetched_at) VALUES (?, ?, ?)");
    for (const auto& row : rows) insert.run({row.key, Sql::Blob{row.json}, row.asOf});
  });
}

std::map<std::string, QueryResult> Cache::loadResults() const {
  const auto rows = read<std::vector<StoredRow>>([](DatabaseConnection& db) {
    std::vector<StoredRow> stored;
    auto select = db.prepare("SELECT key, json FROM results");
    select.bind({});
    while (select.step()) {
      auto key = select.text(0);
      auto json = select.blob(1);
      if (key && json) stored.push_back({std::move(*key), std::move(*json)});
    }
    return stored;
  });
  std::map<std::string, QueryResult> results;
  for (const auto& row : rows) {
    const auto json = JsonCodec::parse(row.json);
    if (!json) continue;
    try {
      results.emplace(row.key, QueryResult::fromJson(*json));
    } catch (const std::exception&) {
    }
  }
  return results;
}

void Cache::deleteResults(const std::string& projectId) {
  const std::string prefix = projectId + "|";
  const auto end = Sql::prefixEnd(prefix);  // always present: the prefix ends in "|"
  write([&](DatabaseConnection& db) {
    db.execute("DELETE FROM results WHERE key >= ? AND key < ?", {prefix, *end});
    db.execute("DELETE FROM daily WHERE project_id = ?", {projectId});
  });
}

void Cache::setDaily(const std::string& projectId, const std::string& metric, const std::string& day, double value) {
  if (!std::isfinite(value)) return;
  write([&](DatabaseConnection& db) {
    db.execute("INSERT OR REPLACE INTO daily (project_id, metric, day, value) VALUES (?, ?, ?, ?)",
               {projectId, metric, day, value});
  });
}

std::vector<Cache::DayValue> Cache::daily(const std::string& projectId, const std::string& metric,
                                          const std::string& from, const std::string& to) const {
  return read<std::vector<DayValue>>([&](DatabaseConnection& db) {
    std::vector<DayValue> values;
    auto select = db.prepare(
        "SELECT day, value FROM daily WHERE project_id = ? AND metric = ? AND day >= ? AND day <= ? ORDER BY day");
    select.bind({projectId, metric, from, to});
    while (select.step()) {
      auto day = select.text(0);
      const auto value = select.real(1);
      if (day && value) values.push_back({std::move(*day), *value});
    }
    return values;
  });
}

std::optional<std::string> Cache::kv(const std::string& key) const {
  return read<std::optional<std::string>>([&](DatabaseConnection& db) -> std::optional<std::string> {
    auto select = db.prepare("SELECT value FROM kv WHERE key = ?");
    if (!select.bind({key}).step()) return std::nullopt;
    return select.text(0);
  });
}

void Cache::setKV(const std::string& key, const std::optional<std::string>& value) {
  write([&](DatabaseConnection& db) {
    if (value) {
      db.execute("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)", {key, *value});
    } else {
      db.execute("DELETE FROM kv WHERE key = ?", {key});
    }
  });
}

void Cache::wipe() {
  write([this](DatabaseConnection& db) {
    usageCounts_.clear();
    usageIds_.clear();
    fileRows_.reset();
    db.execute("DELETE FROM results");
    db.execute("DELETE FROM daily");
    db.execute("DELETE FROM usage_chunks");
    db.execute("DELETE FROM files");
    db.execute("DELETE FROM kv");
  });
}

}  // namespace morvi
