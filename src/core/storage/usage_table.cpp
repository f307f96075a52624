/*
 * Inserts and updates single events in a table that holds them packed in chunks. A new UsageWriter
 * checks the caller's id index against the table and rebuilds it if they disagree; upsert then
 * works on chunks decoded into memory, and save writes the changed ones back. upsert adds new
 * events to the index at once, so if save never succeeds the index's totals no longer match the
 * table, which the next writer notices. carryOverRows fills the same table from the
 * one-row-per-event table.
 */
#include "core/storage/usage_table.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>
#include <utility>

namespace morvi {
namespace {

// Two ids can share a hash, so a hit is only a candidate and the id itself must be compared. The
// hash must stay in memory: std::hash promises equal results only within one run of the program.
uint64_t hashOf(std::string_view id) {
  return std::hash<std::string_view>{}(id);
}

// Comparing bits instead of values lets a NaN equal an identical NaN and keeps 0 apart from -0,
// just as a chunk stores them.
bool sameCounts(const Cache::UsageEvent& a, const Cache::UsageEvent& b) {
  const auto same = [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); };
  return same(a.input, b.input) && same(a.output, b.output) && same(a.cacheRead, b.cacheRead) &&
         same(a.cacheWrite, b.cacheWrite) && same(a.cost, b.cost);
}

// Replaces the whole row of this tool and number. The day range and latest time are computed over
// all events, since events lie in the order they were stored, which need not be the order of time.
// They must cover every event, or queries that select chunks by these columns would miss some.
void writeChunk(DatabaseConnection& db, const std::string& tool, int64_t number,
                const std::vector<Cache::StoredUsage>& events) {
  if (events.empty()) return;
  std::string_view firstDay = events.front().day;
  std::string_view lastDay = firstDay;
  double lastTs = events.front().event.ts;
  for (const auto& [event, day] : events) {
    firstDay = std::min<std::string_view>(firstDay, day);
    lastDay = std::max<std::string_view>(lastDay, day);
    lastTs = std::max(lastTs, event.ts);
  }
  const std::string bytes = UsageChunk::encode(events);
  db.execute(
      "INSERT OR REPLACE INTO usage_chunks (tool, seq, count, first_day, last_day, last_ts, events) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {tool, number, static_cast<int64_t>(events.size()), firstDay, lastDay, lastTs, Sql::Blob{bytes}});
}

// Reads every chunk of the tool. The current flag is set last, so when a damaged chunk throws
// midway, the half-filled index stays marked as stale.
void reload(DatabaseConnection& db, const std::string& tool, UsageIds& ids) {
  ids = UsageIds{};
  auto select = db.prepare("SELECT seq, events FROM usage_chunks WHERE tool = ? ORDER BY seq");
  select.bind({tool});
  while (select.step()) {
    const auto number = select.integer(0);
    const auto bytes = select.blob(1);
    if (!number || !bytes) UsageChunk::damaged();
    uint32_t index = 0;
    UsageChunk::Reader(*bytes).forEach([&](const UsageChunk::EventView& event) {
      ids.places.emplace(hashOf(event.id), UsageIds::Place{*number, index++});
    });
    ids.lastChunk = *number;
    ids.count += index;
  }
  ids.current = true;
}

}  // namespace

UsageWriter::UsageWriter(DatabaseConnection& db, const std::string& tool, UsageIds& ids)
    : db_(db), tool_(tool), ids_(ids) {
  // An aggregate query gives a row even for a tool without chunks: the sum is then 0 and the
  // missing maximum becomes -1, the same values an empty index holds.
  auto state = db.prepare("SELECT MAX(seq), COALESCE(SUM(count), 0) FROM usage_chunks WHERE tool = ?");
  state.bind({tool});
  const bool stepped = state.step();
  const int64_t lastChunk = stepped ? state.integer(0).value_or(-1) : -1;
  const int64_t count = stepped ? state.integer(1).value_or(0) : 0;
  if (!ids.current || ids.lastChunk != lastChunk || ids.count != count) reload(db, tool, ids);
  // Chunks numbered above this exist only in memory until save, so chunk() must not look for them
  // in the table.
  lastStored_ = ids.lastChunk;
}

// Decodes a chunk at its first use and keeps it for the writer's lifetime, so later calls see
// earlier changes. A number past the last stored chunk yields a new, empty one. The returned
// reference survives the loading of other chunks because std::map does not move its elements.
std::vector<Cache::StoredUsage>& UsageWriter::chunk(int64_t number) {
  if (const auto found = chunks_.find(number); found != chunks_.end()) return found->second;
  auto& events = chunks_[number];
  events.reserve(UsageChunk::capacity);
  if (number <= lastStored_) {
    auto select = db_.prepare("SELECT events FROM usage_chunks WHERE tool = ? AND seq = ?");
    select.bind({tool_, number});
    if (!select.step()) UsageChunk::damaged();
    const auto bytes = select.blob(0);
    if (!bytes) UsageChunk::damaged();
    events = UsageChunk::decode(*bytes);
  }
  return events;
}

void UsageWriter::upsert(const Cache::UsageEvent& first, const Cache::UsageEvent& counts, const std::string& day) {
  const uint64_t hash = hashOf(first.id);
  for (auto [at, end] = ids_.places.equal_range(hash); at != end; ++at) {
    auto& events = chunk(at->second.chunk);
    if (at->second.index >= events.size()) UsageChunk::damaged();
    auto& stored = events[at->second.index].event;
    if (stored.id != first.id) continue;
    // The counts are replaced together or not at all. With an output of 40 stored, counts with 30
    // are ignored, and counts with 40 are taken only if some other number differs. Identical
    // counts leave the chunk unmarked, which spares rewriting it.
    if (counts.output >= stored.output && !sameCounts(stored, counts)) {
      stored.input = counts.input;
      stored.output = counts.output;
      stored.cacheRead = counts.cacheRead;
      stored.cacheWrite = counts.cacheWrite;
      stored.cost = counts.cost;
      changed_.insert(at->second.chunk);
    }
    return;
  }
  // With 512 events in chunk 0, the next one opens chunk 1. The negative case is tested first
  // because chunk(-1) would search the table for a row and throw.
  if (ids_.lastChunk < 0 || chunk(ids_.lastChunk).size() >= UsageChunk::capacity) ++ids_.lastChunk;
  auto& tail = chunk(ids_.lastChunk);
  tail.push_back({{first.id, first.ts, first.model, first.project, counts.input, counts.output, counts.cacheRead,
                   counts.cacheWrite, counts.cost},
                  day});
  // Events are only appended to a chunk, never moved or removed, so this position stays right.
  ids_.places.emplace(hash, UsageIds::Place{ids_.lastChunk, static_cast<uint32_t>(tail.size() - 1)});
  ++ids_.count;
  changed_.insert(ids_.lastChunk);
}

// Each marked number was loaded through chunk() before, so at() finds it. No transaction is opened
// here.
void UsageWriter::save() {
  for (const int64_t number : changed_) writeChunk(db_, tool_, number, chunks_.at(number));
}

namespace UsageTable {

const char* const createSql =
    "CREATE TABLE usage_chunks (tool TEXT NOT NULL, seq INTEGER NOT NULL, count INTEGER NOT NULL, "
    "first_day TEXT NOT NULL, last_day TEXT NOT NULL, last_ts REAL NOT NULL, events BLOB NOT NULL, "
    "PRIMARY KEY (tool, seq)) WITHOUT ROWID;";

// Each tool has its own list of chunks, so rows of different tools may alternate in the old table.
// The usage_chunks table must exist before this runs.
void carryOverRows(DatabaseConnection& db) {
  std::map<std::string, std::vector<std::vector<Cache::StoredUsage>>> chunks;
  {
    // The inner scope ends this statement before the table is dropped, because SQLite refuses to
    // drop a table that a pending statement still reads.
    auto select = db.prepare(
        "SELECT tool, id, ts, day, model, project, input, output, cache_read, cache_write, cost FROM usage "
        "ORDER BY rowid");
    select.bind({});
    while (select.step()) {
      auto tool = select.text(0);
      auto id = select.text(1);
      const auto ts = select.real(2);
      auto day = select.text(3);
      auto model = select.text(4);
      auto project = select.text(5);
      const auto input = select.real(6);
      const auto output = select.real(7);
      const auto cacheRead = select.real(8);
      const auto cacheWrite = select.real(9);
      const auto cost = select.real(10);
      // A row no query could read (a number that is not finite) is left behind.
      if (!tool || !id || !ts || !day || !model || !project || !input || !output || !cacheRead || !cacheWrite ||
          !cost) {
        continue;
      }
      auto& ofTool = chunks[*tool];
      if (ofTool.empty() || ofTool.back().size() >= UsageChunk::capacity) ofTool.emplace_back();
      ofTool.back().push_back({{std::move(*id), *ts, std::move(*model), std::move(*project), *input, *output,
                                *cacheRead, *cacheWrite, *cost},
                               std::move(*day)});
    }
  }
  for (const auto& [tool, ofTool] : chunks) {
    for (size_t number = 0; number < ofTool.size(); ++number) {
      writeChunk(db, tool, static_cast<int64_t>(number), ofTool[number]);
    }
  }
  db.executeScript("DROP TABLE usage;");
}

}  // namespace UsageTable
}  // namespace morvi
