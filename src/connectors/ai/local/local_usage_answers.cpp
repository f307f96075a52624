#include "connectors/ai/local/local_usage_answers.h"

#include <optional>
#include <string>

#include "connectors/ai/local/token_usage_connector.h"
#include "core/engine/series_math.h"

namespace morvi::LocalUsageAnswers {

constexpr int64_t kListRows = 12;

std::optional<std::string> currencyOf(MetricUnit unit) {
  if (unit == MetricUnit::currency) return "USD";
  return std::nullopt;
}

QueryResult answer(const ProviderInfo& info, UsageTool tool, const Query& query, const Cache& cache,
                   double now, TimeZone tz, const UsageScanner::Outcome& scan) {
  const MetricDef* metric = info.metric(query.metric);
  if (metric == nullptr || query.kind == QueryKind::realtime)
    return QueryResult::failed(notOffered, MetricUnit::count);

  const std::string toolId(usageToolId(tool));
  const std::optional<std::string> note =
      scan.complete ? std::nullopt : std::optional<std::string>(stillReading);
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
      result.note = note;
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
      result.note = note;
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
