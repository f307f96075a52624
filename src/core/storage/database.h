#pragma once

// A thin RAII layer over one SQLite connection.
//
// Every use of the connection runs as a block on a serial queue: `read` and `write` take the one
// mutex, so blocks run one at a time and the caller waits for its own. A write block is one
// transaction, committed when the block returns and rolled back when it throws. Statements are
// prepared once per connection and kept by their text; values from callers are always bound
// positionally, never spliced into the text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace morvi {

// Any failure of the database: opening, preparing, stepping, a constraint, a closed connection.
class DatabaseError : public std::runtime_error {
 public:
  // code: SQLite's result code of the failure, 0 when it did not come from SQLite.
  explicit DatabaseError(const std::string& message, int code = 0);

  // The file is not a database, or not a whole one: its content is lost, while a full disk, a
  // read-only folder or a lock is a failure of the moment.
  bool isDamage() const;

 private:
  int code_;
};

namespace Sql {

struct Null {};
// Bytes stored as a BLOB (a string_view alone binds as TEXT).
struct Blob {
  std::string_view bytes;
};
// One positional argument. Text and blobs are not copied: they must outlive the statement's step.
using Value = std::variant<Null, std::string_view, Blob, double, int64_t>;

// The least text above every text that begins with prefix, in byte order (SQLite's BINARY
// collation): "col >= prefix AND col < end" then selects exactly the values beginning with prefix,
// literally and in their case, and an index on col serves it, which LIKE does neither. None when
// no such text exists (an empty prefix, or one of 0xFF bytes only): "col >= prefix" alone is right.
std::optional<std::string> prefixEnd(std::string_view prefix);

}  // namespace Sql

// One cached prepared statement, borrowed for the length of a block. Binding starts afresh with
// every call of `bind`; dropping the handle resets the statement and releases its arguments.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Resets the statement and binds the values to the parameters 1, 2, ... in order.
  Statement& bind(std::initializer_list<Sql::Value> values);
  // Advances to the next row: true when a row is ready, false when the statement is done.
  bool step();
  // Binds, steps to the end and resets: for statements whose rows nobody reads.
  void run(std::initializer_list<Sql::Value> values = {});

  // Columns of the current row, counted from 0. Each accessor answers none when the stored value
  // is of another kind, so a reader can skip a row it cannot use.
  bool isNull(int column) const;
  std::optional<std::string> text(int column) const;  // TEXT
  std::optional<std::string> blob(int column) const;  // BLOB or TEXT, as bytes
  std::optional<double> real(int column) const;       // REAL or INTEGER, finite only
  std::optional<int64_t> integer(int column) const;   // INTEGER

 private:
  friend class DatabaseConnection;
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  [[noreturn]] void fail(const char* what) const;

  sqlite3* db_;
  sqlite3_stmt* statement_;
};

// What a block sees of the database: statements and plain scripts. Only valid inside the block.
class DatabaseConnection {
 public:
  DatabaseConnection(const DatabaseConnection&) = delete;
  DatabaseConnection& operator=(const DatabaseConnection&) = delete;

  // The prepared statement for this text, prepared on first use and kept for the connection's life.
  Statement prepare(const std::string& sql);
  // Runs one statement with its arguments and drops any rows.
  void execute(const std::string& sql, std::initializer_list<Sql::Value> values = {});
  // Runs a script of statements separated by ";" (no arguments), as written.
  void executeScript(const std::string& script);
  // Rows changed by the last insert, update or delete.
  int64_t changes() const;

 private:
  friend class Database;
  DatabaseConnection() = default;
  ~DatabaseConnection();

  void open(const std::string& path, int flags);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

class Database {
 public:
  struct Options {
    // How long a statement waits for another connection's lock before failing; none fails at once.
    std::optional<std::chrono::milliseconds> busyTimeout;
    // Write-ahead log: readers of another process are not blocked by our writes, nor ours by theirs.
    bool writeAheadLog = false;
  };

  // A named schema change. Applied migrations are recorded by id and never run again.
  struct Migration {
    std::string id;
    std::string script;
    // Runs after the script, in its transaction: for rows that SQL alone cannot carry over.
    std::function<void(DatabaseConnection&)> then;
  };

  // Opens (creating when missing) the database file. Throws DatabaseError.
  Database(const std::string& path, Options options);
  // A private database in memory, gone when the object goes.
  static std::unique_ptr<Database> inMemory();

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Applies the migrations not yet recorded, in order, each in a transaction of its own together
  // with its record. Answers the ids it applied. Throws DatabaseError, leaving the failed
  // migration unapplied.
  std::vector<std::string> migrate(const std::vector<Migration>& migrations);

  // Checks that each table exists and its first page reads. Throws a DatabaseError that is a
  // damage when one does not: a file whose record of migrations claims tables it does not hold.
  void requireTables(std::initializer_list<std::string_view> tables);

  // Runs fn(connection) alone on the connection, inside one read transaction, so every statement
  // of the block sees the same state of the file. Throws DatabaseError, or what fn throws.
  template <typename Fn>
  auto read(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return inTransaction("BEGIN", std::forward<Fn>(fn));
  }

  // Runs fn(connection) alone on the connection as one transaction: BEGIN IMMEDIATE takes the
  // file's write lock first (waiting up to the busy timeout), COMMIT when fn returns, ROLLBACK
  // when fn or the commit throws. Throws DatabaseError, or what fn throws.
  template <typename Fn>
  auto write(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return inTransaction("BEGIN IMMEDIATE", std::forward<Fn>(fn));
  }

  // Waits for the running block, then finalizes every statement and closes the connection, so
  // the file may be removed. Later blocks throw DatabaseError. Closing twice is harmless.
  void close();

 private:
  Database() = default;

  template <typename Fn>
  auto inTransaction(const char* begin, Fn&& fn) {
    requireOpen();
    connection_.execute(begin);
    try {
      if constexpr (std::is_void_v<decltype(fn(connection_))>) {
        fn(connection_);
        connection_.execute("COMMIT");
      } else {
        auto result = fn(connection_);
        connection_.execute("COMMIT");
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

  void requireOpen() const;
  void rollback() noexcept;

  std::mutex mutex_;
  DatabaseConnection connection_;
};

}  // namespace morvi
