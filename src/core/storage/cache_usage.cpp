// The token-usage operations of the cache: the "usage_chunks" and "files" tables.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/storage/cache.h"
#include "core/storage/usage_table.h"
#include "core/support/days.h"

namespace morvi {
namespace {

bool isFinite(const Cache::UsageEvent& event) {
  for (const double value :
       {event.ts, event.input, event.output, event.cacheRead, event.cacheWrite, event.cost}) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// The value a metric id sums for an event, added up in the order SQL would add the columns.
double metricValue(std::string_view metric, const UsageChunk::EventView& event) {
  if (metric == "cost") return event.cost;
  if (metric == "tokens_in") return event.input;
  if (metric == "tokens_out") return event.output;
  if (metric == "tokens_cache") return event.cacheRead + event.cacheWrite;
  if (metric == "messages") return 1;
  return event.input + event.output + event.cacheRead + event.cacheWrite;
}

// Sums by label.
using Sums = std::map<std::string, double, std::less<>>;

// The entry of a key, made empty when missing.
template <typename Map>
typename Map::mapped_type& entryOf(Map& map, std::string_view key) {
  auto at = map.find(key);
  if (at == map.end()) at = map.emplace(std::string(key), typename Map::mapped_type{}).first;
  return at->second;
}

}  // namespace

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
    if (!rows.empty()) {
      UsageWriter writer(db, tool, usageIds_[tool]);
      for (const auto& [first, counts, day] : rows) writer.upsert(*first, *counts, day);
      writer.save();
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
  return read<std::map<std::string, double>>([&](DatabaseConnection& db) {
    Sums sums;
    UsageTable::forEach(db, "last_day >= ?2 AND first_day <= ?3", {tool, from, to},
                        [&](const UsageChunk::EventView& event) {
                          if (event.day >= from && event.day <= to) entryOf(sums, event.day) += metricValue(metric, event);
                        });
    std::map<std::string, double> finite;
    for (auto& [day, sum] : sums) {
      if (std::isfinite(sum)) finite.emplace_hint(finite.end(), day, sum);
    }
    return finite;
  });
}

std::vector<Cache::LabelValue> Cache::usageTop(const std::string& tool, std::string_view metric, std::string_view by,
                                               const std::string& from, const std::string& to, int64_t limit) const {
  const bool byProject = by == "project";
  return read<std::vector<LabelValue>>([&](DatabaseConnection& db) {
    // Each label's sum adds its events day by day, and within a day in the order they were stored,
    // as reading them by the day index did, so the same events give the same sums to the last bit.
    Sums labels;
    std::map<std::string, std::vector<std::pair<double*, double>>, std::less<>> days;
    UsageTable::forEach(db, "last_day >= ?2 AND first_day <= ?3", {tool, from, to},
                        [&](const UsageChunk::EventView& event) {
                          if (event.day < from || event.day > to) return;
                          const auto label = byProject ? event.project : event.model;
                          entryOf(days, event.day).emplace_back(&entryOf(labels, label), metricValue(metric, event));
                        });
    for (const auto& [day, values] : days) {
      for (const auto& [sum, value] : values) *sum += value;
    }
    std::vector<LabelValue> top;
    for (auto& [label, sum] : labels) {
      if (sum > 0) top.push_back({label, sum});
    }
    // Equal sums are ordered by label so the answer is the same every time; a negative limit
    // means no rows.
    std::ranges::stable_sort(top, [](const LabelValue& a, const LabelValue& b) { return a.value > b.value; });
    top.resize(std::min<size_t>(top.size(), static_cast<size_t>(std::max<int64_t>(limit, 0))));
    // A sum too large for a double is left out after the cut, as an unreadable row would be.
    std::erase_if(top, [](const LabelValue& row) { return !std::isfinite(row.value); });
    return top;
  });
}

std::vector<Cache::UsagePoint> Cache::usageSince(const std::string& tool, double ts) const {
  return read<std::vector<UsagePoint>>([&](DatabaseConnection& db) {
    std::vector<UsagePoint> points;
    UsageTable::forEach(db, "last_ts >= ?2", {tool, ts}, [&](const UsageChunk::EventView& event) {
      const double tokens = event.input + event.output + event.cacheRead + event.cacheWrite;
      if (event.ts >= ts && std::isfinite(tokens)) points.push_back({event.ts, tokens, event.cost});
    });
    // Equal times stay in the order the events were stored.
    std::ranges::stable_sort(points, {}, &UsagePoint::ts);
    return points;
  });
}

int64_t Cache::usageCount(const std::string& tool) const {
  return read<int64_t>([&](DatabaseConnection& db) -> int64_t {
    if (const auto known = usageCounts_.find(tool); known != usageCounts_.end()) return known->second;
    auto select = db.prepare("SELECT COALESCE(SUM(count), 0) FROM usage_chunks WHERE tool = ?");
    if (!select.bind({tool}).step()) return 0;
    const auto count = select.integer(0);
    if (count) usageCounts_.insert_or_assign(tool, *count);
    return count.value_or(0);
  });
}

std::vector<Cache::StoredUsage> Cache::usageEvents(const std::string& tool) const {
  return read<std::vector<StoredUsage>>([&](DatabaseConnection& db) {
    std::vector<StoredUsage> events;
    UsageTable::forEach(db, "1", {tool}, [&](const UsageChunk::EventView& event) {
      events.push_back({{std::string(event.id), event.ts, std::string(event.model), std::string(event.project),
                         event.input, event.output, event.cacheRead, event.cacheWrite, event.cost},
                        std::string(event.day)});
    });
    return events;
  });
}

void Cache::clearUsage(const std::string& tool, const std::string& pathPrefix) {
  const auto end = Sql::prefixEnd(pathPrefix);
  write([&](DatabaseConnection& db) {
    usageCounts_.erase(tool);
    usageIds_.erase(tool);
    fileRows_.reset();
    db.execute("DELETE FROM usage_chunks WHERE tool = ?", {tool});
    if (end) {
      db.execute("DELETE FROM files WHERE path >= ? AND path < ?", {pathPrefix, *end});
    } else {
      db.execute("DELETE FROM files WHERE path >= ?", {pathPrefix});
    }
  });
}

}  // namespace morvi
