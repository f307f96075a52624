#include "connectors/payments/payment_kit.h"

#include <algorithm>
#include <utility>

#include "core/support/days.h"

namespace morvi::PaymentKit {

MetricDef metric(std::string id, std::string name, MetricUnit unit, bool sensitive) {
  return {.id = std::move(id),
          .name = std::move(name),
          .unit = unit,
          .sensitive = sensitive,
          .kinds = {"total", "series"},
          .lowerIsBetter = false};
}

const std::vector<MetricDef>& paymentMetrics() {
  static const std::vector<MetricDef> metrics = {
      metric("gross_volume", "Revenue", MetricUnit::currency, true),
      metric("orders", "Payments", MetricUnit::count, false),
      metric("new_customers", "New customers", MetricUnit::count, false),
      metric("active_subscriptions", "Active subscriptions", MetricUnit::count, false),
      metric("mrr", "MRR", MetricUnit::currency, true),
  };
  return metrics;
}

bool wants(const std::vector<Query>& queries, std::initializer_list<std::string_view> metrics) {
  return std::ranges::any_of(queries, [&](const Query& query) {
    return std::ranges::find(metrics, query.metric) != metrics.end();
  });
}

double since(const std::vector<Query>& queries, double now) {
  if (queries.empty()) return now;
  const TimeZone tz = Days::currentZone();
  double earliest = Days::windows(queries.front().range, now, tz).prevStart;
  for (const Query& query : queries) earliest = std::min(earliest, Days::windows(query.range, now, tz).prevStart);
  return earliest;
}

QueryResult daily(const Query& query, const DayMap& byDay, MetricUnit unit, double now,
                  const std::optional<std::string>& currency) {
  QueryResult result = SeriesMath::answer(query, byDay, unit, now, Days::currentZone(), currency, std::nullopt);
  if (query.kind == QueryKind::series && result.status == "empty") result.status = "ok";
  return result;
}

}  // namespace morvi::PaymentKit
