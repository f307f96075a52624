#include "connectors/payments/payment_kit.h"
#include "connectors/payments/polar/polar_api.h"
#include "connectors/payments/polar/polar_connector.h"
#include "connectors/payments/polar/polar_orders.h"
#include "connectors/shared/currency_choice.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/monthly_amount.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::polar {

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

bool isCustomerMetric(const Query& query) {
  return query.metric == "new_customers";
}

bool isSubscriptionMetric(const Query& query) {
  return query.metric == "mrr" || query.metric == "active_subscriptions";
}

// One fetch of an organization's figures: orders, customers and subscriptions are each listed
// once, back to the earliest day the batch needs, and only when some query asks for them.
class PolarFetch {
 public:
  PolarFetch(const ProjectRecord& project, const FetchContext& ctx, const std::string& token)
      : project_(project), ctx_(ctx), api_(access(token, FormFields::entry(ctx.source.meta, kEnvironment))) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    since_ = earliestStart(queries, ctx_.now, Days::currentZone(), PaymentKit::kPaymentDays);
    readGroup(queries, isOrderMetric, "This token cannot read orders.", ctx_.now, results_,
              [&] { answerOrders(queries); });
    readGroup(queries, isCustomerMetric, "This token cannot read customers.", ctx_.now, results_,
              [&] { answerCustomers(queries); });
    readGroup(queries, isSubscriptionMetric, "This token cannot read subscriptions.", ctx_.now, results_,
              [&] { answerSubscriptions(queries); });
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerOrders(const std::vector<Query>& queries) {
    const PolarOrders orders = PolarOrders::read(api_, project_.externalId, since_, ctx_.stop);
    const CurrencyChoice choice = mainCurrency(orders.revenue.empty() ? orders.net : orders.revenue);
    for (const Query& query : queries) {
      if (!isOrderMetric(query)) continue;
      if (query.kind == QueryKind::list) {
        results_[query.key()] = orders.topProducts(query, choice.currency, ctx_.now);
        continue;
      }
      if (query.metric == "orders") {
        results_[query.key()] =
            PaymentKit::daily(query, orders.count, MetricUnit::count, ctx_.now, std::nullopt, orders.reach);
        continue;
      }
      const AmountMap& money = query.metric == "gross_volume" ? orders.revenue : orders.net;
      const auto inMain = money.find(choice.currency);
      QueryResult result = PaymentKit::daily(query, inMain == money.end() ? DayMap{} : inMain->second,
                                             MetricUnit::currency, ctx_.now, choice.currency, orders.reach);
      result.note = CutNote::joined(result.note, choice.note);
      results_[query.key()] = std::move(result);
    }
  }

  void answerCustomers(const std::vector<Query>& queries) {
    auto days = Days::formatter(Days::currentZone());
    DayMap joined;
    ListingReach reach{.service = kName, .items = "customers", .figure = "count"};
    // Newest first, as the orders: an older customer sent early counts nowhere and does not end the
    // reading.
    reach.stop = walk(
        "/v1/customers/", api_, {{"organization_id", project_.externalId}, {"sorting", "-created_at"}},
        ctx_.stop,
        [&](const Json& customer) {
          const auto created = isoTime(JsonAccess::string(customer, "created_at"));
          if (created && reach.take(*created, since_)) joined[days.string(*created)] += 1;
        },
        [&] { return reach.standsBefore(since_); });
    for (const Query& query : queries) {
      if (isCustomerMetric(query))
        results_[query.key()] =
            PaymentKit::daily(query, joined, MetricUnit::count, ctx_.now, std::nullopt, reach);
    }
  }

  void answerSubscriptions(const std::vector<Query>& queries) {
    AmountMap mrrByCurrency;
    double active = 0;
    const ListingStop stop =
        walk("/v1/subscriptions/", api_, {{"organization_id", project_.externalId}, {"active", "true"}},
             ctx_.stop, [&](const Json& subscription) {
               active += 1;
               const std::string currency = JsonAccess::string(subscription, "currency").value_or("usd");
               mrrByCurrency[upperCode(currency)]["now"] +=
                   perMonth(majorUnits(JsonAccess::number(subscription, "amount").value_or(0), currency,
                                       MinorUnits::stripe),
                            JsonAccess::string(subscription, "recurring_interval").value_or("month"),
                            JsonAccess::number(subscription, "recurring_interval_count").value_or(1));
             });
    PaymentKit::answerSubscriptions(
        queries, mrrByCurrency, active,
        CutNote::when(stop != ListingStop::whole,
                      CutNote::firstOnly(static_cast<int64_t>(active), "active subscriptions")),
        project_, ctx_, results_);
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  const Access api_;
  double since_ = 0;  // the earliest instant the batch needs
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::polar

namespace morvi {

std::map<std::string, QueryResult> PolarConnector::fetch(const ProjectRecord& project,
                                                         const std::vector<Query>& queries,
                                                         const FetchContext& ctx) const {
  return polar::PolarFetch(project, ctx, serviceSecret(ctx, "token", polar::kName)).run(queries);
}

}  // namespace morvi
