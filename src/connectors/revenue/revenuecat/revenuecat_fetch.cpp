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

// One fetch of a project's figures: the overview cards answer the current figures, the revenue
// chart the money totals. A key refused for every figure asked fails the whole fetch.
class RevenueCatFetch {
 public:
  RevenueCatFetch(const ProjectRecord& project, const FetchContext& ctx, const std::string& key)
      : project_(project),
        ctx_(ctx),
        currency_(reportingCurrency(upperCurrency(ctx.settings.currency))),
        metrics_(project.externalId, key, {{"currency", currency_}}, ctx.stop) {
    const std::string wanted = upperCurrency(ctx.settings.currency);
    if (!wanted.empty() && wanted != currency_)
      inOther_ = "RevenueCat does not report in " + wanted + ", so this is in " + currency_ + ".";
  }

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    std::vector<Query> overviewQueries;
    std::vector<Query> revenueQueries;
    for (const Query& query : queries) {
      if (query.kind != QueryKind::total) continue;
      if (isOverviewMetric(query.metric)) overviewQueries.push_back(query);
      if (query.metric == "gross_volume" || query.metric == "net_volume") revenueQueries.push_back(query);
    }
    if (!overviewQueries.empty()) answerOverview(overviewQueries);
    for (const Query& query : revenueQueries) answerRevenue(query);
    if (attempts_ > 0 && refusals_.size() == static_cast<size_t>(attempts_)) throw refusals_.front();
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerOverview(const std::vector<Query>& overviewQueries) {
    attempts_ = 1;
    try {
      const auto& overview = metrics_.loadOverview();
      for (const Query& query : overviewQueries) {
        const Json* card = RevenueCatMetrics::card(query.metric, overview.metrics);
        const auto value = cardValue(card);
        if (!value) {
          results_[query.key()] =
              QueryResult::failed("RevenueCat did not return this metric.", MetricUnit::count, ctx_.now);
          continue;
        }
        const bool lastDays = JsonAccess::string(*card, "period") == "P28D" && query.range != "28d";
        const bool money = query.metric == "mrr";
        results_[query.key()] =
            ok(*value, money ? MetricUnit::currency : MetricUnit::count,
               money ? std::optional<std::string>(overview.currency.value_or(currency_)) : std::nullopt,
               ctx_.now,
               notes(lastDays ? std::optional<std::string>(k28Days) : std::nullopt,
                     money ? inOther_ : std::nullopt));
      }
    } catch (const MorviError& error) {
      if (error.kind() != Kind::auth) throw;
      refusals_.push_back(error);
      for (const Query& query : overviewQueries) {
        results_[query.key()] = QueryResult::failed(kCannotRead, MetricUnit::count, ctx_.now);
      }
    }
  }

  void answerRevenue(const Query& query) {
    ++attempts_;
    const std::string type = query.metric == "net_volume" ? "proceeds" : "revenue";
    const DayWindow window = Days::windows(query.range, ctx_.now, Days::currentZone());
    const std::string entry = "rc:rev:" + project_.id + ":" + type + ":" + query.range + ":" + currency_;
    try {
      const auto [value, replyCurrency] = metrics_.total(window.start, window.days, type);
      QueryResult result = ok(value, MetricUnit::currency, replyCurrency, ctx_.now, inOther_);
      result.previous = previousTotal(metrics_, ctx_.cache.get(), entry, window, type);
      results_[query.key()] = std::move(result);
    } catch (const MorviError& error) {
      if (error.kind() == Kind::auth) {
        refusals_.push_back(error);
        results_[query.key()] = QueryResult::failed(kCannotRead, MetricUnit::count, ctx_.now);
        return;
      }
      if (error.kind() != Kind::provider) throw;
      results_[query.key()] = QueryResult::failed(error.message(), MetricUnit::count, ctx_.now);
      if (query.metric == "gross_volume") answerRevenueFromOverview(query);
    }
  }

  // Revenue falls back to the overview's 28-day card; a failure of the fallback leaves the revenue
  // error standing.
  void answerRevenueFromOverview(const Query& query) {
    try {
      const auto& overview = metrics_.loadOverview();
      if (const auto value = cardValue(RevenueCatMetrics::card("revenue", overview.metrics))) {
        results_[query.key()] =
            ok(*value, MetricUnit::currency, overview.currency.value_or(currency_), ctx_.now,
               notes(query.range != "28d" ? std::optional<std::string>(k28Days) : std::nullopt, inOther_));
      }
    } catch (const MorviError&) {
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  const std::string currency_;
  std::optional<std::string> inOther_;
  RevenueCatMetrics metrics_;
  std::map<std::string, QueryResult> results_;
  std::vector<MorviError> refusals_;
  int attempts_ = 0;
};

}  // namespace morvi::revenuecat

namespace morvi {

std::map<std::string, QueryResult> RevenueCatConnector::fetch(const ProjectRecord& project,
                                                              const std::vector<Query>& queries,
                                                              const FetchContext& ctx) const {
  return revenuecat::RevenueCatFetch(project, ctx, serviceSecret(ctx, "key", revenuecat::kName)).run(queries);
}

}  // namespace morvi
