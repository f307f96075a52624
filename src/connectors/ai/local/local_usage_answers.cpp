#include "connectors/ai/local/local_usage_answers.h"

#include <optional>
#include <string>

#include "connectors/ai/local/token_usage_connector.h"
#include "connectors/shared/listing_reach.h"
#include "core/engine/series_math.h"

namespace morvi::LocalUsageAnswers {

constexpr int64_t kListRows = 12;

std::optional<std::string> currencyOf(MetricUnit unit) {
  if (unit == MetricUnit::currency) return "USD";
  return std::nullopt;
}

// The notes of an answer confined to the days read whole, by what it lost.
struct ConfinedNotes {
  const char* noComparison;
  const char* period;
  const char* chart;
};

constexpr ConfinedNotes kStillReading{noComparisonYet, stillReading, chartStillReading};
constexpr ConfinedNotes kAgedOut{agedOutNoComparison, agedOut, chartAgedOut};

// Confines an answer to the days after the day of `unreadUntil` (no event left unread is later),
// and gives the note it takes.
std::optional<std::string> confinedAfter(QueryResult& result, const Query& query, double unreadUntil,
                                         const ConfinedNotes& notes, double now, TimeZone tz) {
  const std::string lastUnreadDay = Days::string(unreadUntil, tz);
  const auto whole = [&](const std::string& day) { return day > lastUnreadDay; };
  switch (confineToDays(result, query, whole, now, tz)) {
    case Confined::nothing:
      return std::nullopt;
    case Confined::previous:
      return notes.noComparison;
    case Confined::current:
      break;
  }
  return query.kind == QueryKind::series ? notes.chart : notes.period;
}

// Confines an answer over days to those the scans have read whole, and gives the note it takes.
std::optional<std::string> confinedToWholeDays(QueryResult& result, const Query& query,
                                               const UsageScanner::Outcome& scan, double now, TimeZone tz) {
  // A changed file may hold events of any day up to its modification time, also one an earlier
  // scan read whole, so only the days after the one the scan stopped in are known whole. Every
  // file passed over for its age is older than any changed one, so that stop is the later bound.
  if (!scan.complete()) return confinedAfter(result, query, *scan.unreadUntil, kStillReading, now, tz);
  if (scan.agedOutUntil) return confinedAfter(result, query, *scan.agedOutUntil, kAgedOut, now, tz);
  return std::nullopt;
}

QueryResult answer(const ProviderInfo& info, UsageTool tool, const Query& query, const Cache& cache,
                   double now, TimeZone tz, const UsageScanner::Outcome& scan) {
  const MetricDef* metric = info.metric(query.metric);
  if (metric == nullptr || query.kind == QueryKind::realtime)
    return QueryResult::failed(notOffered, MetricUnit::count);

  const std::string toolId(usageToolId(tool));
  const DayWindow window = Days::windows(query.range, now, tz);
  auto days = Days::formatter(tz);
  const std::string last = days.string(Days::add(-1, window.end, tz));

  switch (query.kind) {
    case QueryKind::total:
    case QueryKind::series: {
      const auto byDay = cache.usageByDay(toolId, metric->id, days.string(window.prevStart), last);
      QueryResult result =
          SeriesMath::answer(query, byDay, metric->unit, now, tz, currencyOf(metric->unit), std::nullopt);
      // A quiet window of a tool with history is a true zero, not missing data.
      if (query.kind == QueryKind::series && result.status == "empty" && scan.total > 0) result.status = "ok";
      result.note = confinedToWholeDays(result, query, scan, now, tz);
      return result;
    }
    case QueryKind::list: {
      const std::string by = query.dimension == "projects" ? "project" : "model";
      QueryResult result;
      std::vector<Row> rows;
      for (auto& top : cache.usageTop(toolId, metric->id, by, days.string(window.start), last, kListRows)) {
        rows.push_back({std::move(top.label), top.value, std::nullopt});
      }
      result.status = rows.empty() ? "empty" : "ok";
      result.rows = std::move(rows);
      result.unit = metric->unit;
      result.currency = currencyOf(metric->unit);
      result.asOf = now;
      result.note = confinedToWholeDays(result, query, scan, now, tz);
      return result;
    }
    case QueryKind::limit: {
      QueryResult result;
      auto windows = tool == UsageTool::codex ? TokenUsageConnector::codexLimits(cache, now)
                                              : TokenUsageConnector::claudeBlock(cache, now);
      result.status = windows.empty() ? "empty" : "ok";
      result.limits = std::move(windows);
      result.unit = MetricUnit::percent;
      result.asOf = now;
      return result;
    }
    case QueryKind::realtime:
      break;
  }
  return QueryResult::failed(notOffered, MetricUnit::count);
}

}  // namespace morvi::LocalUsageAnswers
