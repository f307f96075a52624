// The token-usage operations of the cache: the "usage" and "files" tables.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/storage/cache.h"
#include "core/support/days.h"

namespace morvi {
namespace {

constexpr const char* kInsertEvent =
    "INSERT INTO usage (tool, id, ts, day, model, project, input, output, cache_read, cache_write, cost) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT (tool, id) DO UPDATE SET input = excluded.input, output = excluded.output, "
    "cache_read = excluded.cache_read,\n"
    "    cache_write = excluded.cache_write, cost = excluded.cost WHERE excluded.output >= usage.output";

bool isFinite(const Cache::UsageEvent& event) {
  for (const double value :
       {event.ts, event.input, event.output, event.cacheRead, event.cacheWrite, event.cost}) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// A SUM over no rows or only nulls is SQL null, which counts as 0; any other value that is not a
// finite number makes the row unreadable.
std::optional<double> sumAt(const Statement& row, int column) {
  if (row.isNull(column)) return 0.0;
  return row.real(column);
}

}  // namespace

std::string_view Cache::usageColumn(std::string_view metric) {
  if (metric == "cost") return "cost";
  if (metric == "tokens_in") return "input";
  if (metric == "tokens_out") return "output";
  if (metric == "tokens_cache") return "cache_read + cache_write";
  if (metric == "messages") return "1";
  return "input + output + cache_read + cache_write";
}

void Cache::commitUsage(const std::string& tool, const std::string& path, const std::vector<UsageEvent>& events,
                        const FileState& file) {
  commitUsage(tool, {FileUsage{path, events, file}});
}

void Cache::commitUsage(const std::string& tool, const std::vector<FileUsage>& parts) {
  const auto storable = [](const FileUsage& part) { return std::isfinite(part.file.mtime); };
  if (std::ranges::none_of(parts, storable)) return;
  // Claude Code logs a call once per content block, so most ids come several times. The upserts
  // of one id are folded here into one: its first event inserts the row (time, day, model,
  // project), and the counts are those the upserts in turn would leave, the last event whose
  // output did not shrink. A row already stored takes the folded counts by the same rule, which
  // ends as the whole sequence would; rows are inserted in the order the ids first came.
  struct Row {
    const UsageEvent* first;
    const UsageEvent* counts;
    std::string day;
  };
  // Day keys are made before the block, with one formatter for the whole call: a log's events
  // mostly share a day, which the formatter answers without a time-zone look-up.
  auto days = Days::formatter(Days::currentZone());
  std::vector<Row> rows;
  std::unordered_map<std::string_view, size_t> rowOf;
  for (const FileUsage& part : parts) {
    if (!storable(part)) continue;
    for (const auto& event : part.events) {
      if (!isFinite(event)) continue;
      const auto [at, added] = rowOf.try_emplace(event.id, rows.size());
      if (added) {
        rows.push_back({&event, &event, days.string(event.ts)});
      } else if (event.output >= rows[at->second].counts->output) {
        rows[at->second].counts = &event;
      }
    }
  }
  write([&](DatabaseConnection& db) {
    usageCounts_.erase(tool);
    fileRows_.reset();
    auto insert = db.prepare(kInsertEvent);
    for (const auto& [first, counts, day] : rows) {
      insert.run({tool, first->id, first->ts, day, first->model, first->project, counts->input, counts->output,
                  counts->cacheRead, counts->cacheWrite, counts->cost});
    }
    auto position =
        db.prepare("INSERT OR REPLACE INTO files (path, offset, size, mtime, state) VALUES (?, ?, ?, ?, ?)");
    for (const FileUsage& part : parts) {
      if (!storable(part)) continue;
      position.run({part.path, part.file.offset, part.file.size, part.file.mtime, part.file.state});
    }
  });
}

std::map<std::string, Cache::FileState> Cache::fileStates(const std::string& prefix) const {
  return read<std::map<std::string, FileState>>([&](DatabaseConnection& db) {
    if (!fileRows_) {
      std::map<std::string, FileState> rows;
      auto select = db.prepare("SELECT path, offset, size, mtime, state FROM files");
      select.bind({});
      while (select.step()) {
        auto path = select.text(0);
        const auto offset = select.integer(1);
        const auto size = select.integer(2);
        const auto mtime = select.real(3);
        auto state = select.text(4);
        if (!path || !offset || !size || !mtime || !state) continue;
        rows.emplace(std::move(*path), FileState{*offset, *size, *mtime, std::move(*state)});
      }
      fileRows_ = std::move(rows);
    }
    // Text keys sort byte by byte, as SQLite's BINARY collation does.
    std::map<std::string, FileState> states;
    for (auto row = fileRows_->lower_bound(prefix); row != fileRows_->end() && row->first.starts_with(prefix);
         ++row) {
      states.insert(states.end(), *row);
    }
    return states;
  });
}

std::map<std::string, double> Cache::usageByDay(const std::string& tool, std::string_view metric,
                                                const std::string& from, const std::string& to) const {
  const std::string sql = "SELECT day, SUM(" + std::string(usageColumn(metric)) +
                          ") AS v FROM usage WHERE tool = ? AND day >= ? AND day <= ? GROUP BY day";
  return read<std::map<std::string, double>>([&](DatabaseConnection& db) {
    std::map<std::string, double> sums;
    auto select = db.prepare(sql);
    select.bind({tool, from, to});
    while (select.step()) {
      auto day = select.text(0);
      const auto sum = sumAt(select, 1);
      if (day && sum) sums.emplace(std::move(*day), *sum);
    }
    return sums;
  });
}

std::vector<Cache::LabelValue> Cache::usageTop(const std::string& tool, std::string_view metric, std::string_view by,
                                               const std::string& from, const std::string& to, int64_t limit) const {
  const std::string column = by == "project" ? "project" : "model";
  // Equal sums are ordered by label so the answer is the same every time.
  const std::string sql = "SELECT " + column + " AS label, SUM(" + std::string(usageColumn(metric)) +
                          ") AS v FROM usage WHERE tool = ? AND day >= ? AND day <= ? GROUP BY " + column +
                          " HAVING v > 0 ORDER BY v DESC, label LIMIT ?";
  // SQLite reads a negative limit as "no limit"; here it means no rows.
  const int64_t rowLimit = limit < 0 ? 0 : limit;
  return read<std::vector<LabelValue>>([&](DatabaseConnection& db) {
    std::vector<LabelValue> top;
    auto select = db.prepare(sql);
    select.bind({tool, from, to, rowLimit});
    while (select.step()) {
      auto label = select.text(0);
      const auto sum = sumAt(select, 1);
      if (label && sum) top.push_back({std::move(*label), *sum});
    }
    return top;
  });
}

std::vector<Cache::UsagePoint> Cache::usageSince(const std::string& tool, double ts) const {
  // The usage table has no index by time: the day index narrows the rows. An event's day is its
  // local day in the zone of the computer when it was stored, which lies less than a day from its
  // day in UTC whatever the zone, so every event from ts on is on or after the UTC day two days
  // before; events outside the calendar's years have no day ("") and are looked at too. Equal
  // times come in the order the events were stored, as an index by time gave them.
  const std::string firstDay = Days::string(ts - 2 * 86'400, Days::utc());
  return read<std::vector<UsagePoint>>([&](DatabaseConnection& db) {
    std::vector<UsagePoint> points;
    // Two ranges of the index rather than one condition with OR, which SQLite would answer by
    // reading every event of the tool.
    auto select = db.prepare(
        "SELECT ts, input + output + cache_read + cache_write, cost, rowid FROM usage "
        "WHERE tool = ?1 AND day >= ?2 AND day <> '' AND ts >= ?3\n"
        "UNION ALL SELECT ts, input + output + cache_read + cache_write, cost, rowid FROM usage "
        "WHERE tool = ?1 AND day = '' AND ts >= ?3 ORDER BY 1, 4");
    select.bind({tool, firstDay, ts});
    while (select.step()) {
      const auto at = select.real(0);
      const auto tokens = select.real(1);
      const auto cost = select.real(2);
      if (at && tokens && cost) points.push_back({*at, *tokens, *cost});
    }
    return points;
  });
}

int64_t Cache::usageCount(const std::string& tool) const {
  return read<int64_t>([&](DatabaseConnection& db) -> int64_t {
    if (const auto known = usageCounts_.find(tool); known != usageCounts_.end()) return known->second;
    auto select = db.prepare("SELECT COUNT(*) FROM usage WHERE tool = ?");
    if (!select.bind({tool}).step()) return 0;
    const auto count = select.integer(0);
    if (count) usageCounts_.insert_or_assign(tool, *count);
    return count.value_or(0);
  });
}

void Cache::clearUsage(const std::string& tool, const std::string& pathPrefix) {
  const auto end = Sql::prefixEnd(pathPrefix);
  write([&](DatabaseConnection& db) {
    usageCounts_.erase(tool);
    fileRows_.reset();
    db.execute("DELETE FROM usage WHERE tool = ?", {tool});
    if (end) {
      db.execute("DELETE FROM files WHERE path >= ? AND path < ?", {pathPrefix, *end});
    } else {
      db.execute("DELETE FROM files WHERE path >= ?", {pathPrefix});
    }
  });
}

}  // namespace morvi
