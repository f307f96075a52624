#include "connectors/payments/payment_kit.h"

#include <algorithm>
#include <utility>

#include "connectors/shared/cut_note.h"
#include "connectors/shared/state_answer.h"
#include "core/support/days.h"

namespace morvi::PaymentKit {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string accessNote(const std::vector<std::string>& readable, const std::vector<std::string>& unreadable) {
  std::string note = readable.empty() ? "Can read none of them." : "Can read: " + joined(readable) + ".";
  if (!unreadable.empty())
    note += " Cannot read: " + joined(unreadable) + ", so those widgets will show an error.";
  return note;
}

bool wants(const std::vector<Query>& queries, std::initializer_list<std::string_view> metrics) {
  return std::ranges::any_of(
      queries, [&](const Query& query) { return std::ranges::find(metrics, query.metric) != metrics.end(); });
}

QueryResult daily(const Query& query, const DayMap& byDay, MetricUnit unit, double now,
                  const std::optional<std::string>& currency, const ListingReach& reach) {
  const TimeZone zone = Days::currentZone();
  QueryResult result = SeriesMath::answer(query, byDay, unit, now, zone, currency, std::nullopt);
  if (query.kind == QueryKind::series && result.status == "empty") result.status = "ok";
  result.note = confineToReach(result, query, reach, now, zone);
  return result;
}

void answerSubscriptions(const std::vector<Query>& queries, const AmountMap& mrrNow, double active,
                         const std::optional<std::string>& cut, const ProjectRecord& project,
                         const FetchContext& ctx, std::map<std::string, QueryResult>& results) {
  const CurrencyChoice choice = mainCurrency(mrrNow);
  const auto shown = mrrNow.find(choice.currency);
  const double mrr = shown == mrrNow.end() || !shown->second.contains("now") ? 0 : shown->second.at("now");
  for (const Query& query : queries) {
    if (query.metric == "mrr") {
      results[query.key()] =
          stateAnswer(query, mrr, project, ctx, MetricUnit::currency, choice.currency, choice.note, cut);
    } else if (query.metric == "active_subscriptions") {
      results[query.key()] =
          stateAnswer(query, active, project, ctx, MetricUnit::count, std::nullopt, std::nullopt, cut);
    }
  }
}

}  // namespace morvi::PaymentKit
