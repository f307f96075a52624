#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "connectors/email/email_answers.h"
#include "connectors/email/email_history.h"
#include "connectors/email/kit/kit_api.h"
#include "connectors/email/kit/kit_broadcasts.h"
#include "connectors/email/kit/kit_connector.h"
#include "connectors/email/kit/kit_growth.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/state_answer.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/json_access.h"

namespace morvi {
namespace kit {

constexpr int kDayBudget = 20;
constexpr int kLedgerDays = 200;
constexpr const char* kLoadingNote = "Older days are still loading, 20 more each refresh.";

bool isGrowthMetric(const std::string& metric) {
  return metric == "new_subscribers" || metric == "unsubscribes" || metric == "net_subscribers";
}

bool isBroadcastMetric(const std::string& metric) {
  return metric == "sent" || metric == "opens" || metric == "clicks" || metric == "open_rate";
}

double figure(const Growth& growth, const std::string& metric) {
  if (metric == "new_subscribers") return growth.gained;
  if (metric == "unsubscribes") return growth.cancelled;
  return growth.net;
}

QueryResult total(double value, std::optional<double> previous, double now) {
  QueryResult result;
  result.status = "ok";
  result.value = value;
  result.previous = previous;
  result.unit = MetricUnit::count;
  result.asOf = now;
  return result;
}

// One fetch of one account: growth windows are read once each, whichever group asks for them first.
class KitFetch {
 public:
  KitFetch(const ProjectRecord& project, const FetchContext& ctx, std::string key)
      : project_(project),
        ctx_(ctx),
        key_(std::move(key)),
        today_(Days::startOfDay(ctx.now, Days::currentZone())) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    std::vector<Query> totals, series, subscriberQueries, broadcastQueries;
    for (const Query& query : EmailKit::accepted(KitConnector().info(), queries)) {
      if (isGrowthMetric(query.metric) && query.kind == QueryKind::total) totals.push_back(query);
      if (isGrowthMetric(query.metric) && query.kind == QueryKind::series) series.push_back(query);
      if (query.metric == "subscribers") subscriberQueries.push_back(query);
      if (isBroadcastMetric(query.metric)) broadcastQueries.push_back(query);
    }
    if (!totals.empty()) growthTotals(totals);
    if (!series.empty()) growthSeries(series);
    if (!subscriberQueries.empty()) subscribers(subscriberQueries);
    if (!broadcastQueries.empty()) broadcasts(broadcastQueries);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  const Growth& growth(double first, double last) {
    const std::string window = EmailKit::dayKey(first) + "|" + EmailKit::dayKey(last);
    const auto found = memo_.find(window);
    if (found != memo_.end()) return found->second;
    return memo_.emplace(window, kit::growth(first, last, key_, *ctx_.cache, ctx_.stop)).first->second;
  }

  void growthTotals(const std::vector<Query>& queries) {
    for (const Query& query : queries) {
      const DayWindow window = Days::windows(query.range, ctx_.now, Days::currentZone());
      const double current = figure(growth(window.start, EmailKit::addDays(-1, window.end)), query.metric);
      const double previous =
          figure(growth(window.prevStart, EmailKit::addDays(-1, window.start)), query.metric);
      results_.insert_or_assign(query.key(), total(current, previous, ctx_.now));
    }
  }

  void growthSeries(const std::vector<Query>& queries) {
    const std::string ledgerKey = "kit:growth:" + project_.id;
    std::map<std::string, std::pair<double, double>> ledger = loadLedger(ledgerKey);
    double earliest = today_;
    for (const Query& query : queries) {
      earliest = std::min(earliest, Days::windows(query.range, ctx_.now, Days::currentZone()).start);
    }
    std::map<std::string, std::pair<double, double>> days;
    int budget = kDayBudget;
    for (double day = today_; day >= earliest;) {
      const std::string key = EmailKit::dayKey(day);
      if (const auto kept = ledger.find(key); kept != ledger.end()) {
        days.insert(*kept);
      } else if (budget > 0) {
        --budget;
        const Growth& read = growth(day, day);
        const std::pair<double, double> counts{read.gained, read.cancelled};
        days.emplace(key, counts);
        if (day < today_) ledger.insert_or_assign(key, counts);
      }
      const double before = EmailKit::addDays(-1, day);
      if (!(before < day)) break;
      day = before;
    }
    saveLedger(ledgerKey, ledger);

    // A day the budget did not reach is unknown, not a day without growth: the chart leaves it out.
    const WholeDay reached = [&days](const std::string& key) { return days.contains(key); };
    const TimeZone zone = Days::currentZone();
    for (const Query& query : queries) {
      DayMap values;
      for (const auto& [key, counts] : days) {
        values[key] = query.metric == "new_subscribers" ? counts.first
                      : query.metric == "unsubscribes"  ? counts.second
                                                        : counts.first - counts.second;
      }
      QueryResult result = EmailKit::flowAnswer(query, values, ctx_.now);
      if (confineToDays(result, query, reached, ctx_.now, zone) != Confined::nothing)
        result.note = kLoadingNote;
      results_.insert_or_assign(query.key(), std::move(result));
    }
  }

  void subscribers(const std::vector<Query>& queries) {
    const Json reply =
        kit::get("/subscribers", key_, {{"per_page", "1"}, {"include_total_count", "true"}}, ctx_.stop);
    std::optional<double> count;
    if (const Json* pagination = JsonAccess::dict(reply, "pagination")) {
      count = JsonAccess::number(*pagination, "total_count");
    }
    if (!count) count = growth(today_, today_).subscribers;
    for (const Query& query : queries) {
      if (!count) {
        results_.insert_or_assign(query.key(), QueryResult::failed("Kit did not return a subscriber count.",
                                                                   MetricUnit::count, ctx_.now));
        continue;
      }
      const DayWindow window = Days::windows(query.range, ctx_.now, Days::currentZone());
      const double net = growth(window.start, today_).net;
      ctx_.cache->setDaily(project_.id, query.metric, EmailKit::dayKey(ctx_.now), *count);
      QueryResult answer = total(*count, std::nullopt, ctx_.now);
      setPreviousCount(answer, net, kName);
      results_.insert_or_assign(query.key(), std::move(answer));
    }
  }

  void broadcasts(const std::vector<Query>& queries) {
    const Broadcasts read = kit::broadcasts(key_, earliestStart(queries, ctx_.now, Days::currentZone()),
                                            ctx_.now, *ctx_.cache, ctx_.stop);
    const EmailKit::DayTable table = EmailKit::mailingDays(read.items);
    for (const Query& query : queries) {
      QueryResult answer = query.kind == QueryKind::list ? EmailKit::topMailings(query, read.items, ctx_.now)
                           : query.metric == "open_rate"
                               ? EmailKit::rateAnswer(query, EmailKit::column(table, "opens"),
                                                      EmailKit::column(table, "sent"), ctx_.now)
                               : EmailKit::flowAnswer(query, EmailKit::column(table, query.metric), ctx_.now);
      answer.note = kit::confine(answer, query, read, ctx_.now);
      results_.insert_or_assign(query.key(), std::move(answer));
    }
  }

  std::map<std::string, std::pair<double, double>> loadLedger(const std::string& key) const {
    std::map<std::string, std::pair<double, double>> ledger;
    const auto stored = EmailKit::loadJSON(*ctx_.cache, key);
    if (!stored || !stored->is_object()) return ledger;
    for (const auto& [day, counts] : stored->items()) {
      if (counts.is_array() && counts.size() == 2 && counts[0].is_number() && counts[1].is_number()) {
        ledger.emplace(day, std::pair{counts[0].get<double>(), counts[1].get<double>()});
      }
    }
    return ledger;
  }

  void saveLedger(const std::string& key,
                  const std::map<std::string, std::pair<double, double>>& ledger) const {
    const std::string oldest = EmailKit::dayKey(EmailKit::addDays(-kLedgerDays, today_));
    Json stored = Json::object();
    for (const auto& [day, counts] : ledger) {
      if (day >= oldest) stored[day] = Json::array({counts.first, counts.second});
    }
    EmailKit::saveJSON(*ctx_.cache, key, stored);
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string key_;
  double today_;
  std::map<std::string, Growth> memo_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace kit

std::map<std::string, QueryResult> KitConnector::fetch(const ProjectRecord& project,
                                                       const std::vector<Query>& queries,
                                                       const FetchContext& ctx) const {
  const std::string key = serviceSecret(ctx, "key", kit::kName);
  return kit::KitFetch(project, ctx, key).run(queries);
}

}  // namespace morvi
