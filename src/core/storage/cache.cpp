#include "core/storage/cache.h"

#include <chrono>
#include <cmath>
#include <system_error>
#include <utility>

#include "core/support/json_codec.h"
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

constexpr std::chrono::milliseconds kBusyTimeout{5000};

std::shared_ptr<Database> openDatabase(const std::optional<std::filesystem::path>& file) {
  std::shared_ptr<Database> db;
  if (file) {
    if (file->has_parent_path()) {
      std::error_code error;
      std::filesystem::create_directories(file->parent_path(), error);
      if (error) throw DatabaseError("cannot create the folder of the cache: " + error.message());
    }
    db = std::make_shared<Database>(file->string(), Database::Options{kBusyTimeout, true});
  } else {
    db = Database::inMemory();
  }
  db->migrate({kSchemaV1});
  return db;
}

struct EncodedResult {
  std::string key;
  std::string json;
  double asOf = 0;
};

struct StoredRow {
  std::string key;
  std::string json;
};

}  // namespace

Cache::Cache(std::filesystem::path file) : file_(std::move(file)), db_(openDatabase(file_)) {}

Cache::Cache(InMemory) : db_(openDatabase(std::nullopt)) {}

Cache::~Cache() = default;

std::shared_ptr<Database> Cache::database() const {
  std::lock_guard lock(handleMutex_);
  return db_;
}

void Cache::close() {
  std::shared_ptr<Database> db;
  {
    std::lock_guard lock(handleMutex_);
    db = std::move(db_);
  }
  // A caller that took the handle just before keeps the object, but finds it closed.
  if (db) db->close();
}

std::shared_ptr<Cache> Cache::reopened() const {
  return file_ ? std::make_shared<Cache>(*file_) : std::make_shared<Cache>(inMemory);
}

bool Cache::isOpen() const { return database() != nullptr; }

void Cache::saveResults(const std::map<std::string, QueryResult>& results) {
  // Encoding happens before the block, so the queue is held only for the inserts.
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
  write([](DatabaseConnection& db) {
    db.execute("DELETE FROM results");
    db.execute("DELETE FROM daily");
    db.execute("DELETE FROM usage");
    db.execute("DELETE FROM files");
    db.execute("DELETE FROM kv");
  });
}

}  // namespace morvi
