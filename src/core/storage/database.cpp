#include "core/storage/database.h"

#include <sqlite3.h>

#include <cmath>
#include <utility>

namespace morvi {
namespace {

std::string message(sqlite3* db, const char* what) {
  std::string text = what;
  if (db != nullptr) {
    text += ": ";
    text += sqlite3_errmsg(db);
  }
  return text;
}

bool onlyBlanks(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\n' && *text != '\t' && *text != '\r') return false;
  }
  return true;
}

// SQLite counts the memory it holds under a process-wide mutex at every allocation, and storing a
// row allocates several times; nothing here reads the count. The setting is taken only before
// SQLite's first use in the process, so the first connection makes it.
void configureSqliteOnce() {
  [[maybe_unused]] static const bool configured = [] {
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  }();
}

}  // namespace

DatabaseError::DatabaseError(const std::string& message, int code)
    : std::runtime_error(message), code_(code) {}

bool DatabaseError::isDamage() const {
  const int primary = code_ & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::optional<std::string> Sql::prefixEnd(std::string_view prefix) {
  std::string end(prefix);
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (end.empty()) return std::nullopt;
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

// Statement

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement::~Statement() {
  if (statement_ == nullptr) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

void Statement::fail(const char* what) const {
  throw DatabaseError(message(db_, what), sqlite3_extended_errcode(db_));
}

Statement& Statement::bind(std::initializer_list<Sql::Value> values) {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(statement_)) {
    throw DatabaseError("wrong number of arguments for the statement");
  }
  int index = 1;
  for (const auto& value : values) {
    int rc = SQLITE_OK;
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      rc = sqlite3_bind_text64(statement_, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (const auto* blob = std::get_if<Sql::Blob>(&value)) {
      rc = sqlite3_bind_blob64(statement_, index, blob->bytes.data(), blob->bytes.size(), SQLITE_STATIC);
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(statement_, index, *real);
    } else if (const auto* integer = std::get_if<int64_t>(&value)) {
      rc = sqlite3_bind_int64(statement_, index, *integer);
    } else {
      rc = sqlite3_bind_null(statement_, index);
    }
    if (rc != SQLITE_OK) fail("bind");
    ++index;
  }
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The statement must be reset before the connection's error message is the step's own.
  sqlite3_reset(statement_);
  fail("step");
}

void Statement::run(std::initializer_list<Sql::Value> values) {
  bind(values);
  while (step()) {
  }
  sqlite3_reset(statement_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::optional<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::string> Statement::blob(int column) const {
  const int type = sqlite3_column_type(statement_, column);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  const auto size = static_cast<size_t>(sqlite3_column_bytes(statement_, column));
  if (bytes == nullptr) return std::string();
  return std::string(bytes, size);
}

std::optional<double> Statement::real(int column) const {
  const int type = sqlite3_column_type(statement_, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::nullopt;
  const double value = sqlite3_column_double(statement_, column);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(statement_, column);
}

// DatabaseConnection

DatabaseConnection::~DatabaseConnection() { close(); }

void DatabaseConnection::open(const std::string& path, int flags) {
  configureSqliteOnce();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string text = message(db, "open");
    sqlite3_close_v2(db);
    throw DatabaseError(text, rc);
  }
  db_ = db;
}

void DatabaseConnection::close() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Statement DatabaseConnection::prepare(const std::string& sql) {
  if (const auto found = statements_.find(sql); found != statements_.end()) {
    return Statement(db_, found->second);
  }
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()) + 1, SQLITE_PREPARE_PERSISTENT,
                         &statement, &tail) != SQLITE_OK) {
    throw DatabaseError(message(db_, "prepare"), sqlite3_extended_errcode(db_));
  }
  // A second statement in the text would be silently ignored; scripts go through executeScript.
  if (statement == nullptr || (tail != nullptr && !onlyBlanks(tail))) {
    sqlite3_finalize(statement);
    throw DatabaseError("prepare: not exactly one statement");
  }
  statements_.emplace(sql, statement);
  return Statement(db_, statement);
}

void DatabaseConnection::execute(const std::string& sql, std::initializer_list<Sql::Value> values) {
  prepare(sql).run(values);
}

void DatabaseConnection::executeScript(const std::string& script) {
  char* error = nullptr;
  if (const int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
    std::string text = "script";
    if (error != nullptr) {
      text += ": ";
      text += error;
    }
    sqlite3_free(error);
    throw DatabaseError(text, rc);
  }
}

int64_t DatabaseConnection::changes() const { return sqlite3_changes64(db_); }

// Database

Database::Database(const std::string& path, Options options) {
  // Our own mutex serialises every use of the connection, so SQLite's per-connection mutex
  // would only add cost.
  connection_.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (options.busyTimeout) {
    sqlite3_busy_timeout(connection_.db_, static_cast<int>(options.busyTimeout->count()));
  }
  if (options.writeAheadLog) {
    // In WAL mode a commit needs no sync of the database file; NORMAL keeps the file whole after
    // a crash and may lose only the last commits, which a cache can fetch again. A checkpoint
    // copies the log into the file and syncs both: after 64 MiB of log rather than SQLite's 4, a
    // burst of commits that each touch pages all over an index (a first scan of the AI tools'
    // logs) pays a few syncs instead of dozens and copies a page that many commits rewrote once
    // rather than at every few commits. The log is cut back to 4 MiB after.
    connection_.executeScript(
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 16384; "
        "PRAGMA journal_size_limit = 4194304;");
  }
}

std::unique_ptr<Database> Database::inMemory() {
  std::unique_ptr<Database> database(new Database());
  database->connection_.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY |
                                             SQLITE_OPEN_NOMUTEX);
  return database;
}

Database::~Database() = default;

void Database::requireOpen() const {
  if (!connection_.isOpen()) throw DatabaseError("the database is closed");
}

void Database::rollback() noexcept {
  // Some failures (a full disk, an interrupted commit) end the transaction inside SQLite already.
  if (connection_.isOpen() && sqlite3_get_autocommit(connection_.db_) == 0) {
    sqlite3_exec(connection_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

std::vector<std::string> Database::migrate(const std::vector<Migration>& migrations) {
  write([](DatabaseConnection& db) {
    db.execute("CREATE TABLE IF NOT EXISTS schema_migrations (id TEXT PRIMARY KEY)");
  });
  std::vector<std::string> applied;
  for (const auto& migration : migrations) {
    // The check sits inside the write transaction, so two processes opening a new file at once
    // cannot both apply the same migration.
    const bool ran = write([&](DatabaseConnection& db) {
      if (db.prepare("SELECT 1 FROM schema_migrations WHERE id = ?").bind({migration.id}).step()) return false;
      db.executeScript(migration.script);
      if (migration.then) migration.then(db);
      db.execute("INSERT INTO schema_migrations (id) VALUES (?)", {migration.id});
      return true;
    });
    if (ran) applied.push_back(migration.id);
  }
  return applied;
}

void Database::requireTables(std::initializer_list<std::string_view> tables) {
  read([&](DatabaseConnection& db) {
    for (const auto table : tables) {
      const std::string name(table);
      if (!db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?").bind({name}).step()) {
        throw DatabaseError("missing table " + name, SQLITE_CORRUPT);
      }
      // Names come from the program's own schema, never from a caller's value.
      db.prepare("SELECT 1 FROM \"" + name + "\" LIMIT 1").bind({}).step();
    }
  });
}

void Database::close() {
  std::lock_guard lock(mutex_);
  connection_.close();
}

}  // namespace morvi
