#include <functional>

#include "connectors/revenue/flow_answers.h"
#include "connectors/revenue/paddle/paddle_api.h"
#include "connectors/revenue/paddle/paddle_connector.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/currency_choice.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/monthly_amount.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

using Results = std::map<std::string, QueryResult>;
using Records = std::vector<std::reference_wrapper<const Json>>;

// One group of the batch: the metrics it serves, how it is read and answered, and what its queries
// show when the key may not read it.
struct Group {
  std::vector<std::string> metrics;
  std::string refusal;
  std::function<void(const std::vector<Query>&, Results&)> read;
};

// The amount of an approved refund: |total − tax| of its payout totals, else its totals.
std::optional<std::pair<std::string, double>> refundAmount(const Json& adjustment) {
  const Json* totals = JsonAccess::dict(adjustment, "payout_totals");
  if (!totals) totals = JsonAccess::dict(adjustment, "totals");
  if (!totals) return std::nullopt;
  const std::string currency = PaddleAPI::currency(*totals, adjustment);
  const double amount =
      JsonAccess::number(*totals, "total").value_or(0) - JsonAccess::number(*totals, "tax").value_or(0);
  return std::pair{currency, majorUnits(std::abs(amount), currency)};
}

// Adds one subscription item's monthly amount to the MRR of its currency.
void addItemMRR(const Json& subscription, const Json& item, std::map<std::string, double>& mrr) {
  const Json* price = JsonAccess::dict(item, "price");
  if (!price) return;
  const Json* cycle = JsonAccess::dict(*price, "billing_cycle");
  if (!cycle) cycle = JsonAccess::dict(subscription, "billing_cycle");
  const Json* unitPrice = JsonAccess::dict(*price, "unit_price");
  if (!cycle || !unitPrice) return;
  const std::string currency = PaddleAPI::currency(*unitPrice, subscription);
  const double amount = majorUnits(JsonAccess::number(*unitPrice, "amount").value_or(0), currency);
  const double quantity = std::max(JsonAccess::number(item, "quantity").value_or(1), 1.0);
  const double monthly = perMonth(amount * quantity, JsonAccess::string(*cycle, "interval").value_or("month"),
                                  JsonAccess::number(*cycle, "frequency").value_or(1));
  if (std::isfinite(mrr[currency] + monthly)) mrr[currency] += monthly;
}

}  // namespace

std::map<std::string, QueryResult> PaddleConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  const std::string& key = requiredSecret(ctx, "key", PaddleAPI::kName);
  const std::string base = PaddleAPI::base(key, FormFields::entry(ctx.source.meta, "env"));
  const double start = earliestStart(queries, ctx.now);
  Days::Formatter keys = Days::formatter(Days::currentZone());

  // Refunds and new customers: the walk goes on while a page still holds a record from the start on.
  const auto dated = [&](const Json& record) -> std::optional<std::string> {
    const auto time = isoTime(JsonAccess::string(record, "created_at"));
    if (!time || *time < start) return std::nullopt;
    return keys.string(*time);
  };
  const auto answerFlows = [&](const std::vector<Query>& group, const DayFlows& days,
                               const std::optional<std::string>& partial, Results& results) {
    for (const Query& query : group) results[query.key()] = flowAnswer(query, days, ctx.now, partial, {});
  };

  const std::vector<Group> groups{
      {{"gross_volume", "net_volume", "orders"},
       "This key cannot read transactions.",
       [&](const std::vector<Query>& group, Results& results) {
         const auto [days, partial] = flows(project, start, base, key, ctx);
         answerFlows(group, days,
                     partial ? std::optional<std::string>(
                                   "More than 3,000 new transactions in this period; the total is partial.")
                             : std::nullopt,
                     results);
       }},
      {{"refunds"},
       "This key cannot read adjustments.",
       [&](const std::vector<Query>& group, Results& results) {
         DayFlows days;
         const bool partial = walk(
             "/adjustments", base, key, {{"action", "refund"}, {"status", "approved"}, {"per_page", "50"}},
             20,
             [&](const Records& records) {
               bool fresh = false;
               for (const Json& record : records) {
                 if (JsonAccess::string(record, "action") != "refund" ||
                     JsonAccess::string(record, "status") != "approved") {
                   continue;
                 }
                 const auto day = dated(record);
                 if (!day) continue;
                 fresh = true;
                 if (const auto refund = refundAmount(record)) {
                   days[*day].add("refunds", refund->first, refund->second);
                 }
               }
               return fresh;
             },
             ctx.stop);
         answerFlows(group, days,
                     partial ? std::optional<std::string>(
                                   "More than 1,000 refunds in this period; the total is partial.")
                             : std::nullopt,
                     results);
       }},
      {{"new_customers"},
       "This key cannot read customers.",
       [&](const std::vector<Query>& group, Results& results) {
         DayFlows days;
         walk(
             "/customers", base, key, {{"per_page", "200"}}, 20,
             [&](const Records& records) {
               bool counted = false;
               for (const Json& record : records) {
                 if (const auto day = dated(record)) {
                   days[*day].count("new_customers");
                   counted = true;
                 }
               }
               return counted;
             },
             ctx.stop);
         answerFlows(group, days, std::nullopt, results);
       }},
      {{"active_subscriptions", "mrr"},
       "This key cannot read subscriptions.",
       [&](const std::vector<Query>& group, Results& results) {
         double active = 0;
         std::map<std::string, double> mrr;
         walk(
             "/subscriptions", base, key, {{"status", "active"}, {"per_page", "200"}}, 30,
             [&](const Records& records) {
               for (const Json& subscription : records) {
                 if (JsonAccess::string(subscription, "status") != "active") continue;
                 active += 1;
                 for (const Json& item : JsonAccess::array(subscription, "items"))
                   addItemMRR(subscription, item, mrr);
               }
               return true;
             },
             ctx.stop);
         AmountMap now;
         for (const auto& [currency, amount] : mrr) now[currency]["now"] = amount;
         const auto [currency, note] = mainCurrency(now);
         const auto shown = mrr.find(currency);
         for (const Query& query : group) {
           results[query.key()] = query.metric == "mrr"
                                      ? currentFigure(query, shown == mrr.end() ? 0 : shown->second, project,
                                                      ctx, MetricUnit::currency, currency, note)
                                      : currentFigure(query, active, project, ctx, MetricUnit::count,
                                                      std::nullopt, std::nullopt);
         }
       }},
  };

  Results results;
  int attempted = 0;
  std::vector<MorviError> refusals;
  for (const Group& group : groups) {
    std::vector<Query> members;
    for (const Query& query : queries) {
      if (std::ranges::find(group.metrics, query.metric) != group.metrics.end()) members.push_back(query);
    }
    if (members.empty()) continue;
    ++attempted;
    try {
      group.read(members, results);
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::auth) throw;
      refusals.push_back(error);
      for (const Query& query : members) {
        results[query.key()] = QueryResult::failed(group.refusal, MetricUnit::count, ctx.now);
      }
    }
  }
  if (attempted > 0 && refusals.size() == static_cast<size_t>(attempted)) throw refusals.front();
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
