#include "connectors/ads/ads_batch.h"

#include <algorithm>

#include "core/model/morvi_error.h"

namespace morvi::AdsBatch {

std::vector<Query> dailyQueries(const ProviderInfo& catalogue, const std::vector<Query>& queries) {
  std::vector<Query> daily;
  for (const Query& query : queries) {
    const bool dayKind = query.kind == QueryKind::total || query.kind == QueryKind::series;
    if (dayKind && catalogue.metric(query.metric) != nullptr) daily.push_back(query);
  }
  return daily;
}

std::pair<double, double> reportSpan(const std::vector<Query>& daily, double now, TimeZone tz) {
  int longest = 1;
  for (const Query& query : daily) longest = std::max(longest, query.days());
  const double today = Days::startOfDay(now, tz);
  return {Days::add(-2 * longest, today, tz), today};
}

void answerDaily(const ProviderInfo& catalogue, const AdsDaily& days, const std::vector<Query>& daily,
                 const std::map<std::string, AdsDaily::Ratio>& ratios, double now, TimeZone tz,
                 const std::optional<std::string>& currency, const std::optional<std::string>& note,
                 std::map<std::string, QueryResult>& results) {
  for (const Query& query : daily) {
    const MetricDef* metric = catalogue.metric(query.metric);
    const MetricUnit unit = metric != nullptr ? metric->unit : MetricUnit::count;
    const auto ratio = ratios.find(query.metric);
    const std::optional<AdsDaily::Ratio> derived =
        ratio == ratios.end() ? std::nullopt : std::optional<AdsDaily::Ratio>(ratio->second);
    results.insert_or_assign(query.key(), days.answer(query, unit, derived, now, tz, currency, note));
  }
}

QueryResult topList(std::vector<Row> rows, MetricUnit unit, const std::optional<std::string>& currency,
                    double now) {
  if (rows.size() > kMaxRows) rows.resize(kMaxRows);
  QueryResult result;
  result.status = rows.empty() ? "empty" : "ok";
  result.rows = std::move(rows);
  result.unit = unit;
  if (unit == MetricUnit::currency) result.currency = currency;
  result.asOf = now;
  return result;
}

QueryResult listOrFailure(const std::function<QueryResult()>& read, double now) {
  try {
    return read();
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::provider) throw;
    return QueryResult::failed(error.message(), MetricUnit::count, now);
  }
}

}  // namespace morvi::AdsBatch
