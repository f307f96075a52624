#include <functional>
#include <optional>
#include <set>
#include <tuple>

#include "connectors/revenue/flow_answers.h"
#include "connectors/revenue/lemonsqueezy/lemonsqueezy_api.h"
#include "connectors/revenue/lemonsqueezy/lemonsqueezy_connector.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/monthly_amount.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/days.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::lemonsqueezy {

constexpr int kMaxPages = 30;

bool isOrderMetric(const std::string& metric) {
  return metric == "gross_volume" || metric == "orders" || metric == "refunds";
}

bool isCountedStatus(const std::optional<std::string>& status) {
  return status == "paid" || status == "refunded" || status == "partial_refund";
}

// Reads pages 1, 2, ... of a store listing until the stated last page or page 30, each record once
// to `each`, or to the end of the first page after which `done` holds (a listing read newest first
// that stands before the days the batch needs: all that follows is older). Cut when page 30 ended
// a longer listing, or a page brought no record not taken before (Lemon Squeezy repeating itself).
ListingStop walk(const std::string& path, const std::string& key, const QueryItems& query,
                 std::stop_token stop, const std::function<void(const Json&)>& each,
                 const std::function<bool()>& done = {}) {
  SeenIds seen;
  for (int number = 1;; ++number) {
    const lemonsqueezy::Page page = lemonsqueezy::page(path, key, query, number, stop);
    const auto fresh = seen.freshOf(page.items);
    for (const Json& record : fresh) each(record);
    if (!page.items.empty() && fresh.empty()) return ListingStop::repeated;
    if (done && done()) return ListingStop::whole;
    if (number >= page.lastPage) return ListingStop::whole;
    if (number == kMaxPages) return ListingStop::cap;
  }
}

// When a record of a listing read newest first was created, if from `earliest` on, where it is read.
// The listing stands at it either way: an older one sent early counts nowhere.
std::optional<double> createdFrom(const Json& record, double earliest, ListingReach& reach) {
  const auto time = isoTime(JsonAccess::string(record, "created_at"));
  if (!time || !reach.take(*time, earliest)) return std::nullopt;
  return time;
}

// An order into its local day: revenue net of tax, one order and its product; a refund on the day
// it was refunded.
void takeOrder(const Json& order, double time, DayFlows& days, Days::Formatter& keys) {
  const double total = JsonAccess::number(order, "total_usd").value_or(0);
  const double amount = (total - JsonAccess::number(order, "tax_usd").value_or(0)) / 100;
  const std::string day = keys.string(time);
  DayFlow& flow = days[day];
  flow.add("gross_volume", "USD", amount);
  flow.count("orders");
  const Json* item = JsonAccess::dict(order, "first_order_item");
  flow.sold((item ? JsonAccess::string(*item, "product_name") : std::nullopt).value_or("Product"), "USD",
            amount);

  auto refund = JsonAccess::number(order, "refunded_amount_usd");
  if (!refund && isTrue(order, "refunded")) refund = total;
  if (!refund || *refund <= 0) return;
  const auto refunded = isoTime(JsonAccess::string(order, "refunded_at"));
  days[refunded ? keys.string(*refunded) : day].add("refunds", "USD", *refund / 100);
}

// The note on subscriptions left out of the MRR: those whose price is no fixed recurring amount,
// and those whose price Lemon Squeezy no longer finds, with those prices' ids.
std::optional<std::string> mrrNote(int unpriced, int missing, const std::vector<std::string>& missingIds) {
  std::string note;
  if (unpriced > 0) {
    note = std::to_string(unpriced) + " subscription" + (unpriced == 1 ? "" : "s") +
           " with usage based or tiered pricing " + (unpriced == 1 ? "is" : "are") + " not in this MRR.";
  }
  if (missing > 0) {
    std::string ids;
    for (const std::string& id : missingIds) ids += (ids.empty() ? "" : ", ") + id;
    note += std::string(note.empty() ? "" : " ") + "Lemon Squeezy no longer finds price" +
            (missingIds.size() == 1 ? " " : "s ") + ids + ", so " + std::to_string(missing) +
            " subscription" + (missing == 1 ? " is" : "s are") + " not in this MRR.";
  }
  if (note.empty()) return std::nullopt;
  return note;
}

// The monthly recurring revenue of the active subscriptions (price id, quantity) in the store's
// currency, with the note on the subscriptions it leaves out.
std::pair<double, std::optional<std::string>> storeMRR(
    const std::vector<std::pair<std::string, double>>& active, const std::string& currency,
    const std::string& key, const FetchContext& ctx) {
  std::set<std::string> ids;
  for (const auto& [id, quantity] : active) {
    if (!id.empty()) ids.insert(id);
  }
  const lemonsqueezy::Prices known = lemonsqueezy::prices(ids, key, ctx.cache.get(), ctx.stop);
  double mrr = 0;
  int unpriced = 0;
  int missing = 0;
  for (const auto& [id, quantity] : active) {
    const auto found = known.byId.find(id);
    if (found == known.byId.end() || !found->second) {
      ++(std::ranges::find(known.missing, id) != known.missing.end() ? missing : unpriced);
      continue;
    }
    const lemonsqueezy::Price& price = *found->second;
    // The price is in the store currency's minor unit.
    const double monthly = perMonth(quantity * majorUnits(price.unit, currency, MinorUnits::stripe),
                                    price.interval, price.count);
    if (std::isfinite(mrr + monthly)) mrr += monthly;
  }
  return {mrr, mrrNote(unpriced, missing, known.missing)};
}

// One fetch of a store's figures: orders, customers and subscriptions are each walked once, back
// to the earliest day the batch needs, and only when some query asks for them.
class LemonSqueezyFetch {
 public:
  LemonSqueezyFetch(const ProjectRecord& project, const FetchContext& ctx, const std::string& key)
      : project_(project), ctx_(ctx), key_(key), store_{{"filter[store_id]", project.externalId}} {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    earliest_ = earliestStart(queries, ctx_.now, Days::currentZone());
    std::vector<Query> orderQueries, customerQueries, subscriptionQueries;
    for (const Query& query : queries) {
      if (isOrderMetric(query.metric)) orderQueries.push_back(query);
      if (query.metric == "new_customers") customerQueries.push_back(query);
      if (query.metric == "mrr" || query.metric == "active_subscriptions")
        subscriptionQueries.push_back(query);
    }
    if (!orderQueries.empty()) answerOrders(orderQueries);
    if (!customerQueries.empty()) answerCustomers(customerQueries);
    if (!subscriptionQueries.empty()) answerSubscriptions(subscriptionQueries);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerOrders(const std::vector<Query>& orderQueries) {
    DayFlows days;
    // Orders come newest first: the walk ends once the listing stands before the days the batch
    // needs. An older order sent early is out of that order: it counts nowhere and does not end it.
    ListingReach reach{.service = kName, .items = "orders"};
    reach.stop = walk(
        "/orders", key_, store_, ctx_.stop,
        [&](const Json& order) {
          const auto time = createdFrom(order, earliest_, reach);
          if (time && isCountedStatus(JsonAccess::string(order, "status")))
            takeOrder(order, *time, days, keys_);
        },
        [&] { return reach.standsBefore(earliest_); });
    const std::map<std::string, std::string> notes{
        {"refunds", "Refunds of orders placed before the period are not included."}};
    for (const Query& query : orderQueries)
      results_[query.key()] = flowAnswer(query, days, ctx_.now, reach, notes);
  }

  void answerCustomers(const std::vector<Query>& customerQueries) {
    DayFlows days;
    ListingReach reach{.service = kName, .items = "customers", .figure = "count"};
    reach.stop = walk(
        "/customers", key_, store_, ctx_.stop,
        [&](const Json& customer) {
          if (const auto time = createdFrom(customer, earliest_, reach))
            days[keys_.string(*time)].count("new_customers");
        },
        [&] { return reach.standsBefore(earliest_); });
    for (const Query& query : customerQueries)
      results_[query.key()] = flowAnswer(query, days, ctx_.now, reach, {});
  }

  void answerSubscriptions(const std::vector<Query>& subscriptionQueries) {
    std::vector<std::pair<std::string, double>> active;
    QueryItems filter = store_;
    filter.emplace_back("filter[status]", "active");
    const ListingStop stop = walk("/subscriptions", key_, filter, ctx_.stop, [&](const Json& subscription) {
      if (JsonAccess::string(subscription, "status") != "active") return;
      const Json* item = JsonAccess::dict(subscription, "first_subscription_item");
      const auto priceId = item ? JsonAccess::number(*item, "price_id") : std::nullopt;
      const auto whole = priceId ? Numbers::toInt64(*priceId) : std::nullopt;
      const double quantity = item ? JsonAccess::number(*item, "quantity").value_or(1) : 1;
      active.emplace_back(whole ? std::to_string(*whole) : "", std::max(quantity, 1.0));
    });
    std::string currency(FormFields::entry(project_.meta, "currency"));
    if (currency.empty()) currency = "USD";
    double mrr = 0;
    std::optional<std::string> note;
    if (std::ranges::any_of(subscriptionQueries, [](const Query& query) { return query.metric == "mrr"; })) {
      std::tie(mrr, note) = storeMRR(active, currency, key_, ctx_);
    }
    const auto cut =
        CutNote::when(stop != ListingStop::whole,
                      CutNote::firstOnly(static_cast<int64_t>(active.size()), "active subscriptions"));
    for (const Query& query : subscriptionQueries) {
      results_[query.key()] =
          query.metric == "mrr"
              ? currentFigure(query, mrr, project_, ctx_, MetricUnit::currency, currency, note, cut)
              : currentFigure(query, static_cast<double>(active.size()), project_, ctx_, MetricUnit::count,
                              std::nullopt, std::nullopt, cut);
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  const std::string& key_;
  const QueryItems store_;
  Days::Formatter keys_ = Days::formatter(Days::currentZone());
  double earliest_ = 0;  // the earliest instant the batch needs
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::lemonsqueezy

namespace morvi {

std::map<std::string, QueryResult> LemonSqueezyConnector::fetch(const ProjectRecord& project,
                                                                const std::vector<Query>& queries,
                                                                const FetchContext& ctx) const {
  return lemonsqueezy::LemonSqueezyFetch(project, ctx, serviceSecret(ctx, "key", lemonsqueezy::kName))
      .run(queries);
}

}  // namespace morvi
