#include <algorithm>
#include <array>
#include <string_view>

#include "connectors/payments/payment_kit.h"
#include "connectors/payments/stripe/stripe_api.h"
#include "connectors/payments/stripe/stripe_connector.h"
#include "connectors/shared/currency_choice.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/state_answer.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::stripe {

// Money moved between the account and its bank or other accounts, not earned.
constexpr std::array<std::string_view, 8> kExcludedTypes = {
    "payout",          "payout_cancel",    "payout_failure", "transfer",
    "transfer_cancel", "transfer_failure", "topup",          "topup_reversal",
};

// The account's own currency whenever the data has activity in it; else the currency used most
// often, as the payment helpers choose it. Amounts in different currencies are never compared:
// 1,500 yen are not more than 120 dollars.
CurrencyChoice pick(const AmountMap& amounts, const std::string& preferred) {
  AmountMap upper;
  for (const auto& [currency, byKey] : amounts) upper[upperCode(currency)] = byKey;
  const auto own = upper.find(upperCode(preferred));
  const bool ownActive = own != upper.end() && std::ranges::any_of(own->second, [](const auto& entry) {
                           return !(entry.second == 0);
                         });
  std::string chosen;
  if (ownActive || (amounts.empty() && !preferred.empty())) {
    chosen = HTTPAscii::lower(preferred);
  } else {
    chosen = HTTPAscii::lower(mainCurrency(upper).currency);
  }
  return {.currency = chosen, .note = leftOutNote(amounts, chosen)};
}

DayMap daysOf(const AmountMap& amounts, const std::string& currency) {
  const auto found = amounts.find(currency);
  return found == amounts.end() ? DayMap{} : found->second;
}

// The queries of the batch whose metric is one of `metrics`, in batch order.
std::vector<Query> queriesOf(const std::vector<Query>& queries,
                             std::initializer_list<std::string_view> metrics) {
  std::vector<Query> picked;
  for (const Query& query : queries) {
    if (std::ranges::find(metrics, query.metric) != metrics.end()) picked.push_back(query);
  }
  return picked;
}

// A refused list fails only the queries that need it; anything else (an outage, a rate limit, no
// connection) fails the whole fetch, so the last figures stay. Stripe refuses a key with 401 and a
// restricted key's missing permission with 403, which say `refusal`; any other refusal is of the
// request itself and says Stripe's own reason.
template <typename Read>
void readGroup(const std::vector<Query>& queries, const char* refusal, MetricUnit unit, double now,
               std::map<std::string, QueryResult>& results, Read read) {
  if (queries.empty()) return;
  try {
    read();
  } catch (const stripe::Refused& refused) {
    const bool key = refused.status == 401 || refused.status == 403;
    for (const Query& query : queries)
      results[query.key()] = QueryResult::failed(key ? refusal : refused.message(), unit, now);
  }
}

// One fetch of an account's figures: balance transactions, customers and subscriptions are each
// listed once, back to the earliest day the batch needs, and only when some query asks for them.
class StripeFetch {
 public:
  StripeFetch(const ProjectRecord& project, const FetchContext& ctx, const std::string& key)
      : project_(project), ctx_(ctx), key_(key), preferred_(FormFields::entry(ctx.source.meta, "currency")) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    since_ = std::to_string(
        Numbers::toInt64(earliestStart(queries, ctx_.now, Days::currentZone(), PaymentKit::kPaymentDays))
            .value_or(0));
    const auto money = queriesOf(queries, {"gross_volume", "net_volume"});
    readGroup(money, "This key cannot read balance transactions.", MetricUnit::currency, ctx_.now, results_,
              [&] { answerMoney(money); });
    const auto customers = queriesOf(queries, {"new_customers"});
    readGroup(customers, "This key cannot read customers.", MetricUnit::count, ctx_.now, results_,
              [&] { answerCustomers(customers); });
    const auto subscriptions = queriesOf(queries, {"mrr", "active_subscriptions"});
    readGroup(subscriptions, "This key cannot read subscriptions.", MetricUnit::count, ctx_.now, results_,
              [&] { answerSubscriptions(subscriptions); });
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerMoney(const std::vector<Query>& money) {
    AmountMap gross;
    AmountMap net;
    ListingReach reach{.service = kName, .items = "transactions"};
    reach.stop = listEach(
        "balance_transactions", key_, {{"created[gte]", since_}}, kPageCap,
        [&](const Json& item) {
          ++reach.read;
          const auto type = JsonAccess::string(item, "type");
          const auto currency = JsonAccess::string(item, "currency");
          const auto created = JsonAccess::number(item, "created");
          if (created) reach.reached(*created);
          if (!type || std::ranges::find(kExcludedTypes, *type) != kExcludedTypes.end() || !currency ||
              !created) {
            return;
          }
          const std::string day = days_.string(*created);
          if (*type == "charge" || *type == "payment") {
            gross[*currency][day] +=
                majorUnits(JsonAccess::number(item, "amount").value_or(0), *currency, MinorUnits::stripe);
          }
          net[*currency][day] +=
              majorUnits(JsonAccess::number(item, "net").value_or(0), *currency, MinorUnits::stripe);
        },
        ctx_.stop);
    const CurrencyChoice choice = pick(gross.empty() ? net : gross, preferred_);
    for (const Query& query : money) {
      QueryResult result =
          PaymentKit::daily(query, daysOf(query.metric == "gross_volume" ? gross : net, choice.currency),
                            MetricUnit::currency, ctx_.now, upperCode(choice.currency), reach);
      result.note = CutNote::joined(result.note, choice.note);
      results_[query.key()] = std::move(result);
    }
  }

  void answerCustomers(const std::vector<Query>& customers) {
    DayMap perDay;
    ListingReach reach{.service = kName, .items = "customers", .figure = "count"};
    reach.stop = listEach(
        "customers", key_, {{"created[gte]", since_}}, kPageCap,
        [&](const Json& item) {
          ++reach.read;
          if (const auto created = JsonAccess::number(item, "created")) {
            reach.reached(*created);
            perDay[days_.string(*created)] += 1;
          }
        },
        ctx_.stop);
    for (const Query& query : customers)
      results_[query.key()] =
          PaymentKit::daily(query, perDay, MetricUnit::count, ctx_.now, std::nullopt, reach);
  }

  void answerSubscriptions(const std::vector<Query>& subscriptions) {
    // A key may read subscriptions yet not what their discounts expand to: then they are read
    // once more without the expansion, and only the discount each one carries inline comes off.
    bool expanded = true;
    const auto subscriptionsIn = [&](const char* status) {
      const auto read = [&] {
        QueryItems query{{"status", status}};
        if (expanded) {
          query.emplace_back("expand[]", "data.discounts");
          query.emplace_back("expand[]", "data.items.data.discounts");
        }
        return list("subscriptions", key_, query, kPageCap, ctx_.stop,
                    {{"Stripe-Version", kSubscriptionVersion}});
      };
      try {
        return read();
      } catch (const Refused& refusal) {
        if (!expanded || refusal.status != 403) throw;
        expanded = false;
        return read();
      }
    };
    const Listed active = subscriptionsIn("active");
    const Listed pastDue = subscriptionsIn("past_due");
    // Keyed by subscription, so the currency is chosen by how many subscriptions use it.
    AmountMap mrrByCurrency;
    size_t index = 0;
    for (const Listed* listed : {&active, &pastDue}) {
      for (const Json& item : listed->items) {
        if (const auto amount = monthly(item)) {
          mrrByCurrency[amount->currency][std::to_string(index)] =
              majorUnits(amount->amount, amount->currency, MinorUnits::stripe);
        }
        ++index;
      }
    }
    CurrencyChoice choice = pick(mrrByCurrency, preferred_);
    if (!expanded) {
      const std::string unread =
          "This key cannot read discounts, so only each subscription's own discount is taken off.";
      choice.note = choice.note ? *choice.note + " " + unread : unread;
    }
    const auto firstOnly = [](const Listed& listed, std::string_view items) {
      return CutNote::when(listed.stop != ListingStop::whole,
                           CutNote::firstOnly(static_cast<int64_t>(listed.items.size()), items));
    };
    const std::optional<std::string> cut = CutNote::joined(firstOnly(active, "active subscriptions"),
                                                           firstOnly(pastDue, "past-due subscriptions"));
    double mrr = 0;
    for (const auto& [subscription, amount] : daysOf(mrrByCurrency, choice.currency)) mrr += amount;
    const auto count = static_cast<double>(active.items.size() + pastDue.items.size());
    const std::string today = days_.string(ctx_.now);
    ctx_.cache->setDaily(project_.id, "mrr", today, mrr);
    ctx_.cache->setDaily(project_.id, "active_subscriptions", today, count);
    for (const Query& query : subscriptions) {
      const bool isMrr = query.metric == "mrr";
      const bool series = query.kind == QueryKind::series;
      results_[query.key()] =
          isMrr
              ? stateAnswer(query, mrr, project_, ctx_, MetricUnit::currency, upperCode(choice.currency),
                            series ? std::nullopt : choice.note, cut)
              : stateAnswer(query, count, project_, ctx_, MetricUnit::count, std::nullopt, std::nullopt, cut);
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  const std::string& key_;
  const std::string preferred_;  // the account's own currency
  Days::Formatter days_ = Days::formatter(Days::currentZone());
  std::string since_;  // the earliest instant the batch needs, in whole seconds
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::stripe

namespace morvi {

std::map<std::string, QueryResult> StripeConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  return stripe::StripeFetch(project, ctx, serviceSecret(ctx, "key", stripe::kName)).run(queries);
}

}  // namespace morvi
