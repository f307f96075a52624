#include "connectors/payments/payment_kit.h"
#include "connectors/payments/polar/polar_api.h"
#include "connectors/payments/polar/polar_connector.h"
#include "connectors/payments/polar/polar_orders.h"
#include "connectors/shared/currency_choice.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/monthly_amount.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::polar {

constexpr const char* kPartial = "More than 3,000 orders in this period; the total is partial.";

bool isOrderMetric(const Query& query) {
  return query.metric == "gross_volume" || query.metric == "net_volume" || query.metric == "orders";
}

// A list the token may not read fails only its own queries; anything else fails the fetch.
template <typename Read>
void readGroup(const std::vector<Query>& queries, bool (*belongs)(const Query&), const char* refusal,
               double now, std::map<std::string, QueryResult>& results, Read read) {
  if (std::ranges::none_of(queries, belongs)) return;
  try {
    read();
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::auth) throw;
    for (const Query& query : queries) {
      if (belongs(query)) results[query.key()] = QueryResult::failed(refusal, MetricUnit::count, now);
    }
  }
}

}  // namespace morvi::polar

namespace morvi {

std::map<std::string, QueryResult> PolarConnector::fetch(const ProjectRecord& project,
                                                         const std::vector<Query>& queries,
                                                         const FetchContext& ctx) const {
  using namespace polar;
  const Access api = access(requiredSecret(ctx, "token", kMissingToken),
                            FormFields::entry(ctx.source.meta, polar::kEnvironment));
  const std::string& organization = project.externalId;
  const double since = PaymentKit::since(queries, ctx.now);
  auto days = Days::formatter(Days::currentZone());
  std::map<std::string, QueryResult> results;

  readGroup(queries, isOrderMetric, "This token cannot read orders.", ctx.now, results, [&] {
    const PolarOrders orders = PolarOrders::read(api, organization, since, ctx.stop);
    const CurrencyChoice choice = mainCurrency(orders.revenue.empty() ? orders.net : orders.revenue);
    for (const Query& query : queries) {
      if (!isOrderMetric(query)) continue;
      if (query.kind == QueryKind::list) {
        results[query.key()] = orders.topProducts(query, choice.currency, ctx.now);
        continue;
      }
      QueryResult result;
      if (query.metric == "orders") {
        result = PaymentKit::daily(query, orders.count, MetricUnit::count, ctx.now, std::nullopt);
      } else {
        const AmountMap& money = query.metric == "gross_volume" ? orders.revenue : orders.net;
        const auto inMain = money.find(choice.currency);
        result = PaymentKit::daily(query, inMain == money.end() ? DayMap{} : inMain->second,
                                   MetricUnit::currency, ctx.now, choice.currency);
        result.note = choice.note;
      }
      if (orders.partial) result.note = kPartial;
      results[query.key()] = std::move(result);
    }
  });

  const auto isCustomerMetric = [](const Query& query) { return query.metric == "new_customers"; };
  readGroup(queries, isCustomerMetric, "This token cannot read customers.", ctx.now, results, [&] {
    DayMap joined;
    polar::walk("/v1/customers/", api, {{"organization_id", organization}, {"sorting", "-created_at"}},
                ctx.stop, [&](const Json& customer) {
                  const auto created = isoTime(JsonAccess::string(customer, "created_at"));
                  if (!created) return true;
                  if (*created < since) return false;
                  joined[days.string(*created)] += 1;
                  return true;
                });
    for (const Query& query : queries) {
      if (isCustomerMetric(query)) {
        results[query.key()] = PaymentKit::daily(query, joined, MetricUnit::count, ctx.now, std::nullopt);
      }
    }
  });

  const auto isSubscriptionMetric = [](const Query& query) {
    return query.metric == "mrr" || query.metric == "active_subscriptions";
  };
  readGroup(queries, isSubscriptionMetric, "This token cannot read subscriptions.", ctx.now, results, [&] {
    AmountMap mrrByCurrency;
    double active = 0;
    polar::walk("/v1/subscriptions/", api, {{"organization_id", organization}, {"active", "true"}}, ctx.stop,
                [&](const Json& subscription) {
                  active += 1;
                  const std::string currency = JsonAccess::string(subscription, "currency").value_or("usd");
                  mrrByCurrency[upperCode(currency)]["now"] +=
                      perMonth(majorUnits(JsonAccess::number(subscription, "amount").value_or(0), currency),
                               JsonAccess::string(subscription, "recurring_interval").value_or("month"),
                               JsonAccess::number(subscription, "recurring_interval_count").value_or(1));
                  return true;
                });
    PaymentKit::answerSubscriptions(queries, mrrByCurrency, active, project, ctx, results);
  });

  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
