/*
 * Runs the SQLite wrapper against real files in a temporary home. A test typically opens a
 * Database, lets migrate create the tables, and then works through read and write blocks that are
 * handed a DatabaseConnection. Results are checked by reading them back, sometimes through a
 * second Database on the same file, so that what counts is what was committed. The last test needs
 * no database: it checks the text bound used for prefix ranges.
 */
#include "core/storage/database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_environment.h"

namespace morvi {
namespace {

// GoogleTest builds a new fixture for each test, so each one gets its own home_ and no table or
// row carries over.
class DatabaseTest : public testing::Test {
 protected:
  std::string file() const { return home_.file("test.sqlite").string(); }

  // Runs the query in a read block of its own and collects the first column of each row. A NULL
  // shows up as "?" instead of vanishing, so a wrong row count and a wrong value stay
  // distinguishable.
  static std::vector<std::string> column(Database& db, const std::string& sql) {
    return db.read([&](DatabaseConnection& c) {
      std::vector<std::string> values;
      auto select = c.prepare(sql);
      select.bind({});
      while (select.step()) values.push_back(select.text(0).value_or("?"));
      return values;
    });
  }

  test::TempHome home_;
};

// Two statements in one text: a migration may be a whole script, whereas prepare refuses more than
// one statement.
const Database::Migration kFirst{"one", "CREATE TABLE a (x TEXT);\nCREATE TABLE b (y TEXT);"};
const Database::Migration kSecond{"two", "CREATE TABLE c (z TEXT);"};

TEST_F(DatabaseTest, MigrationsRunOnceAndAreRecorded) {
  {
    // The inner scope closes this Database, so the second one can learn only from the file that
    // "one" has run. Running it again would fail, because table a already exists.
    Database db(file(), {});
    EXPECT_EQ(db.migrate({kFirst}), std::vector<std::string>{"one"});
    db.write([](DatabaseConnection& c) { c.execute("INSERT INTO a (x) VALUES (?)", {"kept"}); });
  }
  Database db(file(), {});
  EXPECT_EQ(db.migrate({kFirst, kSecond}), std::vector<std::string>{"two"});
  EXPECT_EQ(db.migrate({kFirst, kSecond}), std::vector<std::string>{});
  EXPECT_EQ(column(db, "SELECT id FROM schema_migrations ORDER BY id"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(column(db, "SELECT x FROM a"), std::vector<std::string>{"kept"});
}

TEST_F(DatabaseTest, FailedMigrationLeavesNothingBehindAndStopsTheRest) {
  Database db(file(), {});
  // The first statement is valid, so table d exists inside the transaction until the second one
  // fails. Finding no d afterwards proves the rollback, and finding no c proves that kSecond was
  // not tried.
  const Database::Migration broken{"broken", "CREATE TABLE d (z TEXT);\nNOT SQL;"};
  EXPECT_THROW(db.migrate({broken, kSecond}), DatabaseError);
  EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            std::vector<std::string>{"schema_migrations"});
  EXPECT_EQ(column(db, "SELECT id FROM schema_migrations"), std::vector<std::string>{});
}

TEST_F(DatabaseTest, WriteBlockIsOneTransaction) {
  Database db(file(), {});
  db.migrate({kFirst});
  // The block's own exception must come out of write with its type intact, not turned into a
  // DatabaseError.
  EXPECT_THROW(db.write([](DatabaseConnection& c) {
    c.execute("INSERT INTO a (x) VALUES (?)", {"gone"});
    throw std::runtime_error("block failed");
  }),
               std::runtime_error);
  // A failing statement in the middle of a block undoes the statements before it.
  EXPECT_THROW(db.write([](DatabaseConnection& c) {
    c.execute("INSERT INTO a (x) VALUES (?)", {"gone too"});
    c.execute("INSERT INTO missing (x) VALUES (?)", {"x"});
  }),
               DatabaseError);
  db.write([](DatabaseConnection& c) { c.execute("INSERT INTO a (x) VALUES (?)", {"stored"}); });
  EXPECT_EQ(column(db, "SELECT x FROM a"), std::vector<std::string>{"stored"});

  // Another connection sees committed writes only.
  Database other(file(), {});
  EXPECT_EQ(column(other, "SELECT x FROM a"), std::vector<std::string>{"stored"});
}

TEST_F(DatabaseTest, WriteAheadLogLetsReadersPassAWriterAndLockedWritesFail) {
  Database writer(file(), {std::nullopt, true});
  writer.migrate({kFirst});
  // SQLite records write-ahead logging in the database file, so this connection uses it although
  // its options do not ask for it.
  Database other(file(), {});
  writer.write([&](DatabaseConnection& c) {
    c.execute("INSERT INTO a (x) VALUES (?)", {"pending"});
    // The insert above is not committed yet, so the reader sees the last committed state, an empty
    // table. SQLite allows one writer at a time, hence the refused write that follows.
    EXPECT_EQ(column(other, "SELECT x FROM a"), std::vector<std::string>{});
    EXPECT_THROW(other.write([](DatabaseConnection& o) { o.execute("INSERT INTO a (x) VALUES (?)", {"late"}); }),
                 DatabaseError);
  });
  EXPECT_EQ(column(other, "SELECT x FROM a"), std::vector<std::string>{"pending"});
}

TEST_F(DatabaseTest, BindsAndReadsEveryKindOfValue) {
  Database db(file(), {std::chrono::milliseconds(100), true});
  // The column has no declared type, so SQLite keeps each value in the kind it was bound as
  // instead of converting it.
  db.migrate({{"v", "CREATE TABLE t (v);"}});
  // The explicit length matters: built from the literal alone, the string would end at the zero
  // byte and hold just "a".
  const std::string bytes("a\0b", 3);
  db.write([&](DatabaseConnection& c) {
    for (const Sql::Value& value : {Sql::Value{std::string_view("text")}, Sql::Value{Sql::Blob{bytes}},
                                    Sql::Value{2.5}, Sql::Value{int64_t{1} << 60}, Sql::Value{Sql::Null{}}}) {
      c.execute("INSERT INTO t (v) VALUES (?)", {value});
    }
  });
  db.read([&](DatabaseConnection& c) {
    auto select = c.prepare("SELECT v FROM t ORDER BY rowid");
    select.bind({});
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.text(0), "text");
    // Reading is lenient in one direction only: text can be read as a blob, but the blob in the
    // next row is refused as text.
    EXPECT_EQ(select.blob(0), "text");
    EXPECT_FALSE(select.real(0));
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.blob(0), bytes);
    EXPECT_FALSE(select.text(0));
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.real(0), 2.5);
    EXPECT_FALSE(select.integer(0));
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.integer(0), int64_t{1} << 60);
    // A power of two this size has an exact double, so the comparison needs no tolerance although
    // it lies beyond 2^53.
    EXPECT_EQ(select.real(0), static_cast<double>(int64_t{1} << 60));
    ASSERT_TRUE(select.step());
    EXPECT_TRUE(select.isNull(0));
    EXPECT_FALSE(select.text(0));
    EXPECT_FALSE(select.real(0));
    EXPECT_FALSE(select.step());
  });
}

TEST_F(DatabaseTest, ReadingRefusesNonFiniteNumbers) {
  Database db(file(), {});
  db.migrate({{"v", "CREATE TABLE t (v REAL);"}});
  db.write([](DatabaseConnection& c) { c.execute("INSERT INTO t (v) VALUES (?)", {std::numeric_limits<double>::infinity()}); });
  db.read([](DatabaseConnection& c) {
    auto select = c.prepare("SELECT v FROM t");
    ASSERT_TRUE(select.bind({}).step());
    EXPECT_FALSE(select.real(0));
  });
}

TEST_F(DatabaseTest, MisuseIsAnErrorNotASilentSurprise) {
  Database db(file(), {});
  db.migrate({kFirst});
  db.write([](DatabaseConnection& c) {
    // A second statement in one text would be dropped without a word.
    EXPECT_THROW(c.prepare("DELETE FROM a; DELETE FROM b"), DatabaseError);
    // The number of values must match the placeholders. SQLite itself would take an unbound
    // placeholder as NULL and store a row.
    EXPECT_THROW(c.execute("INSERT INTO a (x) VALUES (?)", {}), DatabaseError);
    EXPECT_THROW(c.execute("INSERT INTO a (x) VALUES (?)", {"x", "y"}), DatabaseError);
  });
}

TEST_F(DatabaseTest, ClosedDatabaseRefusesBlocks) {
  Database db(file(), {});
  db.migrate({kFirst});
  db.close();
  db.close();
  // The blocks are empty, so the error can come only from the closed state, not from a statement.
  EXPECT_THROW(db.read([](DatabaseConnection&) {}), DatabaseError);
  EXPECT_THROW(db.write([](DatabaseConnection&) {}), DatabaseError);
  EXPECT_THROW(db.migrate({kFirst}), DatabaseError);
}

TEST_F(DatabaseTest, OpeningANonDatabaseFileFails) {
  // SQLite may notice a wrong header only at the first access, so the expectation covers opening
  // and migrating together.
  test::writeText(file(), std::string(4096, 'x'));
  EXPECT_THROW(
      {
        Database db(file(), {std::nullopt, true});
        db.migrate({kFirst});
      },
      DatabaseError);
  EXPECT_THROW(Database((home_.path() / "missing" / "test.sqlite").string(), {}), DatabaseError);
}

// The end is found by raising the last byte by one, after dropping trailing 0xff bytes that cannot
// be raised: "a\xff" loses its last byte and "a" becomes "b". If nothing is left to raise, there
// is no upper bound.
TEST(DatabasePrefix, EndIsTheLeastTextAboveThePrefix) {
  const struct {
    std::string prefix;
    std::optional<std::string> end;
  } cases[] = {
      {"abc|", "abc}"},
      {"a_b", "a_c"},
      {"/logs/", "/logs0"},
      {"a\xff", "b"},
      {"a\xff\xff", "b"},
      {"\xff", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Sql::prefixEnd(c.prefix), c.end) << c.prefix;
}

}  // namespace
}  // namespace morvi
