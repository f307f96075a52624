#include <cmath>
#include <functional>
#include <optional>

#include "connectors/revenue/flow_answers.h"
#include "connectors/revenue/paddle/paddle_api.h"
#include "connectors/revenue/paddle/paddle_connector.h"
#include "connectors/revenue/paddle/paddle_subscriptions.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/currency_choice.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::paddle {

using Results = std::map<std::string, QueryResult>;
using Records = std::vector<std::reference_wrapper<const Json>>;

// How far a fetch reads: pages of records, and look-ups of discounts (each a request of its own).
constexpr int kRefundPages = 20;  // of 50
constexpr int kCustomerPages = 20;
constexpr int kSubscriptionPages = 30;
constexpr int kPageSize = 200;
constexpr size_t kDiscountLookups = 100;

// What every group's reading needs of the fetch.
struct Reading {
  const ProjectRecord& project;
  const FetchContext& ctx;
  std::string key;
  std::string base;
  double start = 0;  // the earliest instant the batch needs
};

using GroupReader = void (*)(const Reading&, const std::vector<Query>&, Results&);

// One group of the batch: the metrics it serves, how it is read and answered, and what its queries
// show when the key may not read it.
struct Group {
  std::vector<std::string> metrics;
  const char* refusal;
  GroupReader read;
};

// The amount of an approved refund: |total − tax| of its payout totals, else its totals.
std::optional<std::pair<std::string, double>> refundAmount(const Json& adjustment) {
  const Json* totals = JsonAccess::dict(adjustment, "payout_totals");
  if (!totals) totals = JsonAccess::dict(adjustment, "totals");
  if (!totals) return std::nullopt;
  const std::string currency = paddle::currency(*totals, adjustment);
  const double amount =
      JsonAccess::number(*totals, "total").value_or(0) - JsonAccess::number(*totals, "tax").value_or(0);
  return std::pair{currency, majorUnits(std::abs(amount), currency, MinorUnits::iso4217)};
}

// The day of a refund or a customer created from the batch's start on; none before it. The listing
// reached the record's time either way.
std::optional<std::string> createdDay(const Reading& reading, const Json& record, Days::Formatter& keys,
                                      ListingReach& reach) {
  const auto time = isoTime(JsonAccess::string(record, "created_at"));
  if (time) reach.reached(*time);
  if (!time || *time < reading.start) return std::nullopt;
  return keys.string(*time);
}

void answerFlows(const Reading& reading, const std::vector<Query>& group, const DayFlows& days,
                 const ListingReach& reach, Results& results) {
  for (const Query& query : group) results[query.key()] = flowAnswer(query, days, reading.ctx.now, reach, {});
}

void readSales(const Reading& reading, const std::vector<Query>& group, Results& results) {
  const Listed sales = paddle::flows(reading.project, reading.start, reading.base, reading.key, reading.ctx);
  answerFlows(reading, group, sales.days, sales.reach, results);
}

// Approved refunds on the day they were made; the walk goes on while a page holds one from the
// batch's start on.
void readRefunds(const Reading& reading, const std::vector<Query>& group, Results& results) {
  DayFlows days;
  auto keys = Days::formatter(Days::currentZone());
  const QueryItems query{{"action", "refund"}, {"status", "approved"}, {"per_page", "50"}};
  ListingReach reach{.service = kName, .items = "refunds"};
  reach.stop = paddle::walk(
      "/adjustments", reading.base, reading.key, query, kRefundPages,
      [&](const Records& records) {
        bool fresh = false;
        for (const Json& record : records) {
          if (JsonAccess::string(record, "action") != "refund" ||
              JsonAccess::string(record, "status") != "approved") {
            continue;
          }
          const auto day = createdDay(reading, record, keys, reach);
          if (!day) continue;
          fresh = true;
          ++reach.read;
          if (const auto refund = refundAmount(record))
            days[*day].add("refunds", refund->first, refund->second);
        }
        return fresh;
      },
      reading.ctx.stop);
  answerFlows(reading, group, days, reach, results);
}

// Customers on the day they were created; the walk goes on while a page holds one from the batch's
// start on.
void readCustomers(const Reading& reading, const std::vector<Query>& group, Results& results) {
  DayFlows days;
  auto keys = Days::formatter(Days::currentZone());
  ListingReach reach{.service = kName, .items = "customers", .figure = "count"};
  reach.stop = paddle::walk(
      "/customers", reading.base, reading.key, {{"per_page", std::to_string(kPageSize)}}, kCustomerPages,
      [&](const Records& records) {
        bool counted = false;
        for (const Json& record : records) {
          if (const auto day = createdDay(reading, record, keys, reach)) {
            days[*day].count("new_customers");
            counted = true;
            ++reach.read;
          }
        }
        return counted;
      },
      reading.ctx.stop);
  answerFlows(reading, group, days, reach, results);
}

// Every active subscription: their number, and the MRR of the currency mainCurrency picks, less
// the discounts in force.
void readSubscriptions(const Reading& reading, const std::vector<Query>& group, Results& results) {
  double active = 0;
  std::map<std::string, double> mrr;
  PaddleDiscounts discounts(reading.base, reading.key, reading.ctx.now, kDiscountLookups, reading.ctx.stop);
  const ListingStop stop = paddle::walk(
      "/subscriptions", reading.base, reading.key,
      {{"status", "active"}, {"per_page", std::to_string(kPageSize)}}, kSubscriptionPages,
      [&](const Records& records) {
        for (const Json& subscription : records) {
          if (JsonAccess::string(subscription, "status") != "active") continue;
          active += 1;
          addSubscriptionMRR(subscription, discounts.active(subscription), mrr);
        }
        return true;
      },
      reading.ctx.stop);
  AmountMap now;
  for (const auto& [currency, amount] : mrr) now[currency]["now"] = amount;
  auto [currency, note] = mainCurrency(now);
  note = CutNote::joined(note, CutNote::when(discounts.refused(),
                                             "This key cannot read discounts, so MRR is before discounts."));
  const std::optional<std::string> cut = CutNote::when(
      stop != ListingStop::whole, CutNote::firstOnly(static_cast<int64_t>(active), "active subscriptions"));
  const std::optional<std::string> mrrCut = CutNote::joined(
      CutNote::when(discounts.cut(), "Only the first " + std::to_string(kDiscountLookups) +
                                         " discounts could be read, so MRR is before the others."),
      cut);
  const auto shown = mrr.find(currency);
  for (const Query& query : group) {
    results[query.key()] = query.metric == "mrr"
                               ? currentFigure(query, shown == mrr.end() ? 0 : shown->second, reading.project,
                                               reading.ctx, MetricUnit::currency, currency, note, mrrCut)
                               : currentFigure(query, active, reading.project, reading.ctx, MetricUnit::count,
                                               std::nullopt, std::nullopt, cut);
  }
}

// Read in this order; a group without queries is not read at all.
const std::vector<Group>& groups() {
  static const std::vector<Group> all{
      {{"gross_volume", "net_volume", "orders"}, "This key cannot read transactions.", readSales},
      {{"refunds"}, "This key cannot read adjustments.", readRefunds},
      {{"new_customers"}, "This key cannot read customers.", readCustomers},
      {{"active_subscriptions", "mrr"}, "This key cannot read subscriptions.", readSubscriptions},
  };
  return all;
}

// One fetch of an account's figures, group by group; a key refused for every group asked fails the
// whole fetch.
class PaddleFetch {
 public:
  PaddleFetch(const ProjectRecord& project, const FetchContext& ctx, const std::string& key)
      : reading_{.project = project,
                 .ctx = ctx,
                 .key = key,
                 .base = base(key, FormFields::entry(ctx.source.meta, "env"))} {}

  Results run(const std::vector<Query>& queries) {
    reading_.start = earliestStart(queries, reading_.ctx.now, Days::currentZone());
    Results results;
    int attempted = 0;
    std::vector<MorviError> refusals;
    for (const Group& group : groups()) {
      std::vector<Query> members;
      for (const Query& query : queries) {
        if (std::ranges::find(group.metrics, query.metric) != group.metrics.end()) members.push_back(query);
      }
      if (members.empty()) continue;
      ++attempted;
      try {
        group.read(reading_, members, results);
      } catch (const MorviError& error) {
        // A key may lack one permission: that group's queries say so and the others are still read.
        if (error.kind() != MorviError::Kind::auth) throw;
        refusals.push_back(error);
        for (const Query& query : members) {
          results[query.key()] = QueryResult::failed(group.refusal, MetricUnit::count, reading_.ctx.now);
        }
      }
    }
    if (attempted > 0 && refusals.size() == static_cast<size_t>(attempted)) throw refusals.front();
    failUnanswered(queries, results, reading_.ctx.now);
    return results;
  }

 private:
  Reading reading_;
};

}  // namespace morvi::paddle

namespace morvi {

std::map<std::string, QueryResult> PaddleConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  return paddle::PaddleFetch(project, ctx, serviceSecret(ctx, "key", paddle::kName)).run(queries);
}

}  // namespace morvi
