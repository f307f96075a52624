#include "connectors/revenue/revenue_figures.h"
#include "connectors/revenue/revenuecat/revenuecat_api.h"
#include "connectors/revenue/revenuecat/revenuecat_connector.h"
#include "connectors/revenue/revenuecat/revenuecat_metrics.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::revenuecat {

using Kind = MorviError::Kind;

constexpr const char* kCannotRead =
    "This key cannot read metrics. Give it read access to charts and metrics.";
constexpr const char* k28Days = "RevenueCat reports this for the last 28 days only.";

bool isOverviewMetric(const std::string& metric) {
  return metric == "mrr" || metric == "active_subscriptions" || metric == "active_trials" ||
         metric == "new_customers" || metric == "active_users";
}

QueryResult ok(double value, MetricUnit unit, std::optional<std::string> currency, double now,
               std::optional<std::string> note) {
  QueryResult result;
  result.status = "ok";
  result.value = value;
  result.unit = unit;
  result.currency = std::move(currency);
  result.asOf = now;
  result.note = std::move(note);
  return result;
}

// The notes that apply, one after the other.
std::optional<std::string> notes(const std::optional<std::string>& first,
                                 const std::optional<std::string>& second) {
  if (!first || !second) return first ? first : second;
  return *first + " " + *second;
}

// An overview card's figure, or none when the card is missing or its value is no number.
std::optional<double> cardValue(const Json* card) {
  return card ? JsonAccess::number(*card, "value") : std::nullopt;
}

// The previous window's total, trusted from the cache for as long as the window starts on the same
// day; otherwise requested and kept.
double previousTotal(RevenueCatMetrics& metrics, Cache* cache, const std::string& entry,
                     const DayWindow& window, const std::string& type) {
  const std::string day = Days::string(window.prevStart, Days::currentZone());
  if (const auto stored = cache ? cache->kv(entry) : std::nullopt; stored && stored->starts_with(day + "|")) {
    if (const auto value = Numbers::finite(Numbers::parseDoubleC(stored->substr(day.size() + 1))))
      return *value;
  }
  const double value = metrics.total(window.prevStart, window.days, type).first;
  if (cache) cache->setKV(entry, day + "|" + Numbers::formatDouble(value));
  return value;
}

}  // namespace morvi::revenuecat

namespace morvi {

std::map<std::string, QueryResult> RevenueCatConnector::fetch(const ProjectRecord& project,
                                                              const std::vector<Query>& queries,
                                                              const FetchContext& ctx) const {
  using namespace revenuecat;
  const std::string& key = serviceSecret(ctx, "key", revenuecat::kName);
  const std::string wanted = upperCurrency(ctx.settings.currency);
  const std::string currency = revenuecat::reportingCurrency(wanted);
  const std::optional<std::string> inOther =
      wanted.empty() || wanted == currency
          ? std::nullopt
          : std::optional<std::string>("RevenueCat does not report in " + wanted + ", so this is in " +
                                       currency + ".");
  RevenueCatMetrics metrics(project.externalId, key, {{"currency", currency}}, ctx.stop);
  std::map<std::string, QueryResult> results;
  std::vector<MorviError> refusals;
  int attempts = 0;

  std::vector<Query> overviewQueries;
  std::vector<Query> revenueQueries;
  for (const Query& query : queries) {
    if (query.kind != QueryKind::total) continue;
    if (isOverviewMetric(query.metric)) overviewQueries.push_back(query);
    if (query.metric == "gross_volume" || query.metric == "net_volume") revenueQueries.push_back(query);
  }

  if (!overviewQueries.empty()) {
    attempts = 1;
    try {
      const auto& overview = metrics.loadOverview();
      for (const Query& query : overviewQueries) {
        const Json* card = RevenueCatMetrics::card(query.metric, overview.metrics);
        const auto value = cardValue(card);
        if (!value) {
          results[query.key()] =
              QueryResult::failed("RevenueCat did not return this metric.", MetricUnit::count, ctx.now);
          continue;
        }
        const bool lastDays = JsonAccess::string(*card, "period") == "P28D" && query.range != "28d";
        const bool money = query.metric == "mrr";
        results[query.key()] = ok(
            *value, money ? MetricUnit::currency : MetricUnit::count,
            money ? std::optional<std::string>(overview.currency.value_or(currency)) : std::nullopt, ctx.now,
            notes(lastDays ? std::optional<std::string>(k28Days) : std::nullopt,
                  money ? inOther : std::nullopt));
      }
    } catch (const MorviError& error) {
      if (error.kind() != Kind::auth) throw;
      refusals.push_back(error);
      for (const Query& query : overviewQueries) {
        results[query.key()] = QueryResult::failed(kCannotRead, MetricUnit::count, ctx.now);
      }
    }
  }

  for (const Query& query : revenueQueries) {
    ++attempts;
    const std::string type = query.metric == "net_volume" ? "proceeds" : "revenue";
    const DayWindow window = Days::windows(query.range, ctx.now, Days::currentZone());
    const std::string entry = "rc:rev:" + project.id + ":" + type + ":" + query.range + ":" + currency;
    try {
      const auto [value, replyCurrency] = metrics.total(window.start, window.days, type);
      QueryResult result = ok(value, MetricUnit::currency, replyCurrency, ctx.now, inOther);
      result.previous = previousTotal(metrics, ctx.cache.get(), entry, window, type);
      results[query.key()] = std::move(result);
    } catch (const MorviError& error) {
      if (error.kind() == Kind::auth) {
        refusals.push_back(error);
        results[query.key()] = QueryResult::failed(kCannotRead, MetricUnit::count, ctx.now);
        continue;
      }
      if (error.kind() != Kind::provider) throw;
      results[query.key()] = QueryResult::failed(error.message(), MetricUnit::count, ctx.now);
      if (query.metric != "gross_volume") continue;
      // Revenue falls back to the overview's 28-day card; a failure of the fallback leaves the
      // revenue error standing.
      try {
        const auto& overview = metrics.loadOverview();
        if (const auto value = cardValue(RevenueCatMetrics::card("revenue", overview.metrics))) {
          results[query.key()] =
              ok(*value, MetricUnit::currency, overview.currency.value_or(currency), ctx.now,
                 notes(query.range != "28d" ? std::optional<std::string>(k28Days) : std::nullopt, inOther));
        }
      } catch (const MorviError&) {
      }
    }
  }

  if (attempts > 0 && refusals.size() == static_cast<size_t>(attempts)) throw refusals.front();
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
