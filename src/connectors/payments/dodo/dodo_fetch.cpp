#include <optional>
#include <string>

#include "connectors/payments/dodo/dodo_api.h"
#include "connectors/payments/dodo/dodo_connector.h"
#include "connectors/payments/payment_kit.h"
#include "connectors/shared/currency_choice.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/monthly_amount.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::dodo {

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

// One fetch of a business's or a brand's figures: payments, customers and subscriptions are each
// listed once, back to the earliest day the batch needs, and only when some query asks for them.
class DodoFetch {
 public:
  DodoFetch(const ProjectRecord& project, const FetchContext& ctx, const std::string& key)
      : project_(project),
        ctx_(ctx),
        api_(access(key, FormFields::entry(ctx.source.meta, kEnvironment))),
        brand_(project.externalId == "all" ? std::nullopt : std::optional<std::string>(project.externalId)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    since_ = earliestStart(queries, ctx_.now, Days::currentZone(), PaymentKit::kPaymentDays);
    if (PaymentKit::wants(queries, {"gross_volume", "orders"})) answerPayments(queries);
    if (PaymentKit::wants(queries, {"new_customers"})) answerCustomers(queries);
    if (PaymentKit::wants(queries, {"mrr", "active_subscriptions"})) answerSubscriptions(queries);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  QueryItems scoped(QueryItems items) const {
    if (brand_) items.emplace_back("brand_id", *brand_);
    return items;
  }

  void answerPayments(const std::vector<Query>& queries) {
    const Listed payments = list(
        "/payments", "payment_id", api_,
        scoped({{"created_at_gte", internetTimeText(since_)}, {"status", "succeeded"}}), kPageCap, ctx_.stop);
    std::vector<const Json*> kept;
    std::vector<std::string> ids;
    ListingReach reach{.service = kName, .items = "payments", .stop = payments.stop};
    for (const Json& item : payments.items) {
      if (const auto created = isoTime(JsonAccess::string(item, "created_at"))) reach.reached(*created);
      if (!hasStatus(item, "succeeded") || !ofBrand(item, brand_)) continue;
      kept.push_back(&item);
      if (auto id = JsonAccess::string(item, "payment_id")) ids.push_back(std::move(*id));
    }
    const auto settled = settlements(ids, api_, *ctx_.cache, ctx_.stop);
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
      const std::string day = days_.string(*created);
      revenue[upperCode(*currency)][day] += majorUnits(amount, *currency, MinorUnits::stripe);
      count[day] += 1;
    }
    const CurrencyChoice choice = mainCurrency(revenue);
    reach.read = static_cast<int64_t>(kept.size());
    for (const Query& query : queries) {
      if (query.metric == "orders") {
        results_[query.key()] =
            PaymentKit::daily(query, count, MetricUnit::count, ctx_.now, std::nullopt, reach);
      } else if (query.metric == "gross_volume") {
        QueryResult result = PaymentKit::daily(query, revenue[choice.currency], MetricUnit::currency,
                                               ctx_.now, choice.currency, reach);
        result.note = CutNote::joined(result.note, choice.note);
        results_[query.key()] = std::move(result);
      }
    }
  }

  void answerCustomers(const std::vector<Query>& queries) {
    DayMap joined;
    ListingReach reach{.service = kName, .items = "customers", .figure = "count"};
    if (!brand_) {
      const Listed customers = list("/customers", "customer_id", api_,
                                    {{"created_at_gte", internetTimeText(since_)}}, kPageCap, ctx_.stop);
      reach.stop = customers.stop;
      for (const Json& item : customers.items) {
        const auto created = isoTime(JsonAccess::string(item, "created_at"));
        if (!created) continue;
        reach.reached(*created);
        if (*created < since_) continue;
        joined[days_.string(*created)] += 1;
        ++reach.read;
      }
    }
    for (const Query& query : queries) {
      if (query.metric != "new_customers") continue;
      if (brand_) {
        results_[query.key()] = QueryResult::failed(kPerBusiness, MetricUnit::count, ctx_.now);
        continue;
      }
      results_[query.key()] =
          PaymentKit::daily(query, joined, MetricUnit::count, ctx_.now, std::nullopt, reach);
    }
  }

  void answerSubscriptions(const std::vector<Query>& queries) {
    const Listed subscriptions =
        list("/subscriptions", "subscription_id", api_, scoped({{"status", "active"}}), kPageCap, ctx_.stop);
    AmountMap mrrByCurrency;
    double active = 0;
    for (const Json& item : subscriptions.items) {
      if (!hasStatus(item, "active") || !ofBrand(item, brand_)) continue;
      active += 1;
      const std::string currency = JsonAccess::string(item, "currency").value_or("USD");
      const double amount = majorUnits(JsonAccess::number(item, "recurring_pre_tax_amount").value_or(0),
                                       currency, MinorUnits::stripe);
      const double quantity = std::max(JsonAccess::number(item, "quantity").value_or(1), 1.0);
      mrrByCurrency[upperCode(currency)]["now"] += perMonth(
          amount * quantity, JsonAccess::string(item, "payment_frequency_interval").value_or("month"),
          JsonAccess::number(item, "payment_frequency_count").value_or(1));
    }
    PaymentKit::answerSubscriptions(
        queries, mrrByCurrency, active,
        CutNote::when(subscriptions.stop != ListingStop::whole,
                      CutNote::firstOnly(static_cast<int64_t>(active), "active subscriptions")),
        project_, ctx_, results_);
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  const Access api_;
  const std::optional<std::string> brand_;  // none for the whole business
  Days::Formatter days_ = Days::formatter(Days::currentZone());
  double since_ = 0;  // the earliest instant the batch needs
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::dodo

namespace morvi {

std::map<std::string, QueryResult> DodoConnector::fetch(const ProjectRecord& project,
                                                        const std::vector<Query>& queries,
                                                        const FetchContext& ctx) const {
  return dodo::DodoFetch(project, ctx, serviceSecret(ctx, "key", dodo::kName)).run(queries);
}

}  // namespace morvi
