#include <optional>
#include <string>

#include "connectors/payments/dodo/dodo_api.h"
#include "connectors/payments/dodo/dodo_connector.h"
#include "connectors/payments/payment_kit.h"
#include "connectors/shared/currency_choice.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/monthly_amount.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::dodo {

constexpr const char* kPartial = "More than 3,000 payments in this period; the total is partial.";
constexpr const char* kPerBusiness =
    "Dodo counts customers per business. Use the whole-business project for this metric.";

// A brand project counts only its own items; an item that names no brand counts everywhere.
bool ofBrand(const Json& item, const std::optional<std::string>& brand) {
  if (!brand) return true;
  const auto itemBrand = JsonAccess::string(item, "brand_id");
  return !itemBrand || *itemBrand == *brand;
}

bool hasStatus(const Json& item, const char* status) {
  return JsonAccess::string(item, "status") == status;
}

}  // namespace morvi::dodo

namespace morvi {

std::map<std::string, QueryResult> DodoConnector::fetch(const ProjectRecord& project,
                                                        const std::vector<Query>& queries,
                                                        const FetchContext& ctx) const {
  using namespace dodo;
  const dodo::Access api = dodo::access(requiredSecret(ctx, "key", dodo::kMissingKey),
                                        FormFields::entry(ctx.source.meta, dodo::kEnvironment));
  const std::optional<std::string> brand =
      project.externalId == "all" ? std::nullopt : std::optional<std::string>(project.externalId);
  const double since = PaymentKit::since(queries, ctx.now);
  const std::string sinceText = internetTimeText(since);
  const auto scoped = [&](QueryItems items) {
    if (brand) items.emplace_back("brand_id", *brand);
    return items;
  };
  auto days = Days::formatter(Days::currentZone());
  std::map<std::string, QueryResult> results;

  if (PaymentKit::wants(queries, {"gross_volume", "orders"})) {
    const Listed payments =
        list("/payments", api, scoped({{"created_at_gte", sinceText}, {"status", "succeeded"}}),
             dodo::kPageCap, ctx.stop);
    std::vector<const Json*> kept;
    std::vector<std::string> ids;
    for (const Json& item : payments.items) {
      if (!hasStatus(item, "succeeded") || !ofBrand(item, brand)) continue;
      kept.push_back(&item);
      if (auto id = JsonAccess::string(item, "payment_id")) ids.push_back(std::move(*id));
    }
    const auto settled = settlements(ids, api, *ctx.cache, ctx.stop);
    AmountMap revenue;
    DayMap count;
    for (const Json* item : kept) {
      const auto created = isoTime(JsonAccess::string(*item, "created_at"));
      auto currency = JsonAccess::string(*item, "currency");
      if (!created || !currency) continue;
      double amount = JsonAccess::number(*item, "total_amount").value_or(0);
      if (const auto id = JsonAccess::string(*item, "payment_id")) {
        if (const auto settlement = settled.find(*id); settlement != settled.end()) {
          amount = settlement->second.amount;
          currency = settlement->second.currency;
        }
      }
      const std::string day = days.string(*created);
      revenue[upperCode(*currency)][day] += majorUnits(amount, *currency);
      count[day] += 1;
    }
    const CurrencyChoice choice = mainCurrency(revenue);
    for (const Query& query : queries) {
      QueryResult result;
      if (query.metric == "orders") {
        result = PaymentKit::daily(query, count, MetricUnit::count, ctx.now, std::nullopt);
      } else if (query.metric == "gross_volume") {
        result = PaymentKit::daily(query, revenue[choice.currency], MetricUnit::currency, ctx.now,
                                   choice.currency);
        result.note = choice.note;
      } else {
        continue;
      }
      if (payments.partial) result.note = kPartial;
      results[query.key()] = std::move(result);
    }
  }

  if (PaymentKit::wants(queries, {"new_customers"})) {
    DayMap joined;
    if (!brand) {
      const Listed customers =
          list("/customers", api, {{"created_at_gte", sinceText}}, dodo::kPageCap, ctx.stop);
      for (const Json& item : customers.items) {
        const auto created = isoTime(JsonAccess::string(item, "created_at"));
        if (created && *created >= since) joined[days.string(*created)] += 1;
      }
    }
    for (const Query& query : queries) {
      if (query.metric != "new_customers") continue;
      results[query.key()] = brand
                                 ? QueryResult::failed(kPerBusiness, MetricUnit::count, ctx.now)
                                 : PaymentKit::daily(query, joined, MetricUnit::count, ctx.now, std::nullopt);
    }
  }

  if (PaymentKit::wants(queries, {"mrr", "active_subscriptions"})) {
    const Listed subscriptions =
        list("/subscriptions", api, scoped({{"status", "active"}}), dodo::kPageCap, ctx.stop);
    AmountMap mrrByCurrency;
    double active = 0;
    for (const Json& item : subscriptions.items) {
      if (!hasStatus(item, "active") || !ofBrand(item, brand)) continue;
      active += 1;
      const std::string currency = JsonAccess::string(item, "currency").value_or("USD");
      const double amount =
          majorUnits(JsonAccess::number(item, "recurring_pre_tax_amount").value_or(0), currency);
      const double quantity = std::max(JsonAccess::number(item, "quantity").value_or(1), 1.0);
      mrrByCurrency[upperCode(currency)]["now"] += perMonth(
          amount * quantity, JsonAccess::string(item, "payment_frequency_interval").value_or("month"),
          JsonAccess::number(item, "payment_frequency_count").value_or(1));
    }
    PaymentKit::answerSubscriptions(queries, mrrByCurrency, active, project, ctx, results);
  }

  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
