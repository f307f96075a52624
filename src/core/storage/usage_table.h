#pragma once

// The "usage_chunks" table: each tool's events in the order they were first stored, packed in
// chunks (see usage_chunk.h) numbered from 0 per tool, with each chunk's count, its least and
// greatest day and its latest time, so a question about some days or times opens only the chunks
// that can hold an answer.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/storage/cache.h"
#include "core/storage/database.h"
#include "core/storage/usage_chunk.h"
#include "core/storage/usage_ids.h"

namespace morvi {

// One commit's changes to a tool's chunks: events are inserted or take new counts, and `save`
// writes the chunks that changed.
class UsageWriter {
 public:
  // Brings `ids` up to date with the table first when it is not.
  UsageWriter(DatabaseConnection& db, const std::string& tool, UsageIds& ids);

  // Stores an event seen for the first time with the time, model and project of `first`, the day
  // given and the counts of `counts`; an event already stored takes the counts of `counts` when
  // its output did not shrink.
  void upsert(const Cache::UsageEvent& first, const Cache::UsageEvent& counts, const std::string& day);
  void save();

 private:
  std::vector<Cache::StoredUsage>& chunk(int64_t number);

  DatabaseConnection& db_;
  const std::string& tool_;
  UsageIds& ids_;
  int64_t lastStored_ = -1;  // the last chunk in the table before this commit
  std::map<int64_t, std::vector<Cache::StoredUsage>> chunks_;
  std::set<int64_t> changed_;
};

namespace UsageTable {

// The table, created by the migration that carries the earlier one-row-per-event table over.
extern const char* const createSql;
// Moves the rows of the earlier "usage" table into chunks, in the order they were stored, and
// drops that table.
void carryOverRows(DatabaseConnection& db);

// Calls fn(const UsageChunk::EventView&) for each event of the tool, in the order they were
// stored, in the chunks whose columns meet `condition` (SQL on first_day, last_day and last_ts,
// with the values bound from ?2 on; ?1 is the tool).
template <typename Fn>
void forEach(DatabaseConnection& db, const std::string& condition, std::initializer_list<Sql::Value> values,
             Fn&& fn) {
  auto select = db.prepare("SELECT events FROM usage_chunks WHERE tool = ?1 AND (" + condition + ") ORDER BY seq");
  select.bind(values);
  while (select.step()) {
    const auto bytes = select.blob(0);
    if (!bytes) UsageChunk::damaged();
    UsageChunk::Reader(*bytes).forEach(fn);
  }
}

}  // namespace UsageTable
}  // namespace morvi
