/*
 * Answers one batch of queries for one AdSense account. All totals and series share a single daily
 * report, turned into a day model and answered from there, while each top list sends a report of
 * its own. Both paths go through read, which keeps the account's currency up to date in memory and
 * in the cache. Queries neither path has answered are handed to failUnanswered at the end.
 */
#include <algorithm>

#include "connectors/ads/ads_batch.h"
#include "connectors/ads/adsense/adsense_api.h"
#include "connectors/ads/adsense/adsense_connector.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/numbers.h"

namespace morvi::adsense {

// The length of a "yyyy-MM-dd" key: 4 + 1 + 2 + 1 + 2.
constexpr size_t kDayKeyLength = 10;

// A report cell as a finite number; none for text that is not one.
std::optional<double> cellNumber(const std::string& cell) {
  return Numbers::finite(Numbers::parseDoubleC(cell));
}

// One fetch of one account: its reports, one after another, and the currency they name.
class AdSenseFetch {
 public:
  // Members are initialised in the order they are declared, so currencyKey_ has to stay declared
  // before currency_, which is read from the cache with it.
  AdSenseFetch(const ProjectRecord& project, const FetchContext& ctx)
      : google_(ctx, kService),
        ctx_(ctx),
        account_(project.externalId),
        currencyKey_("adsense.currency." + project.id),
        tz_(adsTimeZone(project.meta)),
        currency_(ctx.cache->kv(currencyKey_)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    const std::vector<Query> daily = AdsBatch::dailyQueries(catalogue(), queries);
    if (!daily.empty()) {
      // The currency is passed by reference and days() runs before the body of answerDaily, so a
      // currency this very report names already applies to these answers. A failure of the daily
      // report is not caught here and ends the whole fetch, unlike that of a list.
      AdsBatch::answerDaily(catalogue(), days(daily), daily, ratios(), ctx_.now, tz_, currency_, "estimated",
                            results_);
    }
    for (const Query& query : queries) {
      if (query.kind != QueryKind::list) continue;
      const auto dimension = apiDimension().find(query.dimension.value_or(""));
      const auto metric = apiMetric().find(query.metric);
      // Metrics missing from the table, such as the derived "rpm" and "ctr", cannot rank a list;
      // the query is left without a result for failUnanswered.
      if (dimension == apiDimension().end() || metric == apiMetric().end()) continue;
      results_.insert_or_assign(
          query.key(),
          AdsBatch::listOrFailure([&] { return list(query, dimension->second, metric->second); }, ctx_.now));
    }
    failUnanswered(queries, results_, ctx_.now);
    // Moves the results out of the object, so run is meant for one call per instance.
    return std::move(results_);
  }

 private:
  AdsDaily days(const std::vector<Query>& daily) {
    const auto [from, to] = AdsBatch::reportSpan(daily, ctx_.now, tz_);
    const Report report =
        read(from, to, "DATE", {"ESTIMATED_EARNINGS", "PAGE_VIEWS", "IMPRESSIONS", "CLICKS"},
             {{"orderBy", "+DATE"}});
    AdsDaily days;
    for (const auto& cells : report.rows) {
      // Keeps rows that start with a full day key; only the length is checked, not the characters.
      if (cells.empty() || cells.front().size() != kDayKeyLength) continue;
      for (const auto& [metric, name] : apiMetric()) {
        // Columns are found by their header name, so the order of the reply does not matter. A
        // missing column or a short row skips that metric for the day, and sum then counts it as
        // 0.
        const auto column = std::ranges::find(report.columns, name);
        const auto index = static_cast<size_t>(column - report.columns.begin());
        if (column == report.columns.end() || index >= cells.size()) continue;
        days.add(cells.front(), metric, cellNumber(cells[index]).value_or(0));
      }
    }
    return days;
  }

  QueryResult list(const Query& query, const std::string& dimension, const std::string& metric) {
    const auto [first, last] = adsWindow(query, ctx_.now, tz_);
    // The service sorts from highest to lowest and cuts at 12, the same number topList keeps, so
    // the rows can be used in the order they arrive.
    const Report report =
        read(first, last, dimension, {metric}, {{"orderBy", "-" + metric}, {"limit", "12"}});
    std::vector<Row> rows;
    for (const auto& cells : report.rows) {
      // With one dimension and one metric requested, cell 0 is the label and cell 1 the figure.
      if (cells.size() < 2) continue;
      const auto value = cellNumber(cells[1]);
      // Rows without a positive figure are dropped; if none remain, the list is answered as
      // "empty".
      if (!value || *value <= 0) continue;
      rows.push_back({.label = cells[0].empty() ? "Unknown" : cells[0], .value = *value});
    }
    const bool money = query.metric == "earnings";
    return AdsBatch::topList(std::move(rows), money ? MetricUnit::currency : MetricUnit::count, currency_,
                             ctx_.now);
  }

 private:
  Report read(double from, double to, const std::string& dimension, const std::vector<std::string>& metrics,
              const QueryItems& extra) {
    Report report = adsense::report(google_, account_, from, to, tz_, dimension, metrics, extra);
    // A report that names no currency leaves the last known one in place, and the cache is written
    // only when the currency changes.
    if (report.currency && report.currency != currency_) {
      ctx_.cache->setKV(currencyKey_, *report.currency);
      currency_ = report.currency;
    }
    return report;
  }

  GoogleRequester google_;
  // Held by reference, so the context must outlive this object; fetch ensures that by creating and
  // running it in one expression.
  const FetchContext& ctx_;
  std::string account_;
  std::string currencyKey_;
  TimeZone tz_;
  std::optional<std::string> currency_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::adsense

namespace morvi {

std::map<std::string, QueryResult> AdSenseConnector::fetch(const ProjectRecord& project,
                                                           const std::vector<Query>& queries,
                                                           const FetchContext& ctx) const {
  return adsense::AdSenseFetch(project, ctx).run(queries);
}

}  // namespace morvi
