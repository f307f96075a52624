#include "connectors/revenue/flow_answers.h"

#include "connectors/shared/currency_choice.h"
#include "connectors/shared/top_rows.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/engine/series_math.h"
#include "core/support/days.h"

namespace morvi {
namespace RevenueKit {

constexpr size_t kMaxProductRows = 12;

AmountMap pivot(const DayFlows& days, const std::string& metric) {
  AmountMap breakdown;
  for (const auto& [day, flow] : days) {
    const auto found = flow.money.find(metric);
    if (found == flow.money.end()) continue;
    for (const auto& [currency, amount] : found->second) breakdown[currency][day] = amount;
  }
  return breakdown;
}

std::optional<std::string> joinedNote(const std::vector<std::optional<std::string>>& parts) {
  std::string note;
  for (const auto& part : parts) {
    if (!part) continue;
    if (!note.empty()) note += " ";
    note += *part;
  }
  if (note.empty()) return std::nullopt;
  return note;
}

QueryResult topProducts(const Query& query, const DayFlows& days, double now, const std::string& main,
                        const ListingReach& reach, const std::optional<std::string>& currencyNote) {
  const TimeZone zone = Days::currentZone();
  const DayWindow window = Days::windows(query.range, now, zone);
  const bool orders = query.metric == "orders";
  std::map<std::string, double> running;
  auto keys = Days::formatter(zone);
  for (int d = 0; d < query.days(); ++d) {
    const auto found = days.find(keys.string(Days::add(d, window.start, zone)));
    if (found == days.end()) continue;
    for (const auto& [name, product] : found->second.products) {
      double value = product.n;
      if (!orders) {
        const auto amount = product.amount.find(main);
        value = amount == product.amount.end() ? 0 : amount->second;
      }
      running[name] += value;
    }
  }
  std::vector<Row> rows;
  for (const auto& [name, value] : running) {
    if (value != 0) rows.push_back({.label = name, .value = value});
  }
  rows = topRows(std::move(rows), {.cap = kMaxProductRows});

  QueryResult result;
  result.status = rows.empty() ? "empty" : "ok";
  result.rows = std::move(rows);
  result.unit = orders ? MetricUnit::count : MetricUnit::currency;
  if (!orders) result.currency = main;
  result.asOf = now;
  const std::optional<std::string> cut = confineToReach(result, query, reach, now, zone);
  result.note = joinedNote({cut, orders ? std::nullopt : currencyNote});
  return result;
}

}  // namespace RevenueKit

QueryResult flowAnswer(const Query& query, const DayFlows& days, double now, const ListingReach& reach,
                       const std::map<std::string, std::string>& notes) {
  const bool counted = isCountedMetric(query.metric);
  AmountMap gross = RevenueKit::pivot(days, "gross_volume");
  const AmountMap own = RevenueKit::pivot(days, query.metric);
  const auto [main, currencyNote] = mainCurrency(gross.empty() ? own : gross);

  if (query.kind == QueryKind::list) {
    if (query.dimension == "products" && (query.metric == "gross_volume" || query.metric == "orders")) {
      return RevenueKit::topProducts(query, days, now, main, reach, currencyNote);
    }
    return QueryResult::failed(kUnofferedShape, MetricUnit::count, now);
  }
  if (query.kind != QueryKind::total && query.kind != QueryKind::series) {
    return QueryResult::failed(kUnofferedShape, MetricUnit::count, now);
  }

  DayMap byDay;
  if (counted) {
    for (const auto& [day, flow] : days) {
      const auto found = flow.counts.find(query.metric);
      if (found != flow.counts.end()) byDay[day] = found->second;
    }
  } else if (const auto found = own.find(main); found != own.end()) {
    byDay = DayMap(found->second.begin(), found->second.end());
  }
  const TimeZone zone = Days::currentZone();
  QueryResult result =
      SeriesMath::answer(query, byDay, counted ? MetricUnit::count : MetricUnit::currency, now, zone,
                         counted ? std::nullopt : std::optional<std::string>(main), std::nullopt);
  if (result.status == "empty") result.status = "ok";
  const std::optional<std::string> cut = confineToReach(result, query, reach, now, zone);
  const auto metricNote = notes.find(query.metric);
  result.note = RevenueKit::joinedNote(
      {cut, metricNote == notes.end() ? std::nullopt : std::optional<std::string>(metricNote->second),
       counted ? std::nullopt : currencyNote});
  return result;
}

}  // namespace morvi
