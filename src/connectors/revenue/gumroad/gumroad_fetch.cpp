#include "connectors/revenue/flow_answers.h"
#include "connectors/revenue/gumroad/gumroad_api.h"
#include "connectors/revenue/gumroad/gumroad_connector.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::gumroad {

constexpr int kMaxRequests = 30;

bool isSalesMetric(const std::string& metric) {
  return metric == "gross_volume" || metric == "orders" || metric == "refunds";
}

// One sale into the day of its local date: its price as revenue, one sale of its product and, when
// it was refunded, the refund on the same day (Gumroad gives no refund date). False for a sale
// outside the period.
bool takeSale(const Json& sale, double earliest, DayFlows& days, Days::Formatter& keys) {
  const auto time = isoTime(JsonAccess::string(sale, "created_at"));
  if (!time || *time < earliest) return false;
  const std::string currency = upperCurrency(JsonAccess::string(sale, "currency"));
  const double price = JsonAccess::number(sale, "price").value_or(0);
  const double amount = majorUnits(price, currency, MinorUnits::gumroad);
  DayFlow& day = days[keys.string(*time)];
  day.add("gross_volume", currency, amount);
  day.count("orders");
  day.sold(JsonAccess::string(sale, "product_name").value_or("Product"), currency, amount);

  double refund = 0;
  if (isTrue(sale, "refunded")) {
    refund = amount;
  } else if (isTrue(sale, "partially_refunded")) {
    refund = amount - JsonAccess::number(sale, "amount_refundable_in_currency").value_or(amount);
  }
  if (refund > 0) day.add("refunds", currency, refund);
  return true;
}

// One fetch of an account's sales: every sales query of the batch is answered from one listing,
// read back to the earliest day the batch needs.
class GumroadFetch {
 public:
  GumroadFetch(const FetchContext& ctx, const std::string& token) : ctx_(ctx), token_(token) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    std::vector<Query> supported;
    for (const Query& query : queries) {
      if (isSalesMetric(query.metric)) supported.push_back(query);
    }
    std::map<std::string, QueryResult> results;
    if (!supported.empty()) answerSales(supported, results);
    failUnanswered(queries, results, ctx_.now);
    return results;
  }

 private:
  void answerSales(const std::vector<Query>& supported, std::map<std::string, QueryResult>& results) const {
    const TimeZone zone = Days::currentZone();
    const double earliest = earliestStart(supported, ctx_.now, zone);
    // Gumroad reads "after" as a UTC date: the day before reaches back past any zone's offset.
    const std::string after = Days::string(Days::add(-1, earliest, zone), Days::utc());
    DayFlows days;
    auto keys = Days::formatter(zone);
    int64_t read = 0;
    const ListingStop stop = readListing(
        {.by = PageBy::cursor,
         .url = "/v2/sales",
         .query = {{"after", after}},
         .param = "page_key",
         .maxPages = kMaxRequests},
        [&](const std::string& path, const QueryItems& query) { return get(path, token_, query, ctx_.stop); },
        [&](const Json& page) {
          for (const Json& sale : JsonAccess::array(page, "sales"))
            read += takeSale(sale, earliest, days, keys);
          return PageStep::to(JsonAccess::string(page, "next_page_key"));
        });
    const std::optional<std::string> partial = CutNote::period(stop, kName, read, "sales", "total");
    const std::map<std::string, std::string> notes{
        {"refunds", "Gumroad gives no refund date, so a refund counts on the day of its sale."}};
    for (const Query& q : supported) results[q.key()] = flowAnswer(q, days, ctx_.now, partial, notes);
  }

  const FetchContext& ctx_;
  const std::string& token_;
};

}  // namespace morvi::gumroad

namespace morvi {

std::map<std::string, QueryResult> GumroadConnector::fetch(const ProjectRecord&,
                                                           const std::vector<Query>& queries,
                                                           const FetchContext& ctx) const {
  return gumroad::GumroadFetch(ctx, serviceSecret(ctx, "token", gumroad::kName)).run(queries);
}

}  // namespace morvi
