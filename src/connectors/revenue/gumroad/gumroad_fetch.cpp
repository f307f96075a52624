#include "connectors/revenue/flow_answers.h"
#include "connectors/revenue/gumroad/gumroad_api.h"
#include "connectors/revenue/gumroad/gumroad_connector.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/decimal_text.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/query_days.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/days.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::gumroad {

constexpr int kMaxRequests = 30;

bool isSalesMetric(const std::string& metric) {
  return metric == "gross_volume" || metric == "orders" || metric == "refunds";
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// An amount as Gumroad writes it (Ruby Money's English format): after the currency symbol, if any,
// digits in groups of three with commas, and a point only where there are cents ("1,300", "2.50",
// "$0.00"), then nothing or a space and words ("€10 a month"). Gumroad writes $0.99 as "99¢". None
// for any other text.
std::optional<double> writtenAmount(std::string_view text) {
  constexpr std::string_view kCentSign = "\u00a2";
  size_t at = 0;
  while (at < text.size() && !isDigit(text[at])) ++at;
  std::string number;
  size_t group = 0;
  bool grouped = false;
  for (; at < text.size() && (isDigit(text[at]) || text[at] == ','); ++at) {
    if (text[at] == ',') {
      if (group == 0 || group > 3 || (grouped && group != 3)) return std::nullopt;
      grouped = true;
      group = 0;
      continue;
    }
    number += text[at];
    ++group;
  }
  if (group == 0 || (grouped && group != 3)) return std::nullopt;
  double perUnit = 1;
  if (at < text.size() && text[at] == '.') {
    number += text[at++];
    const size_t cents = at;
    while (at < text.size() && isDigit(text[at])) number += text[at++];
    if (at == cents) return std::nullopt;
  } else if (text.substr(at).starts_with(kCentSign)) {
    at += kCentSign.size();
    perUnit = 100;
  }
  if (at < text.size() && text[at] != ' ') return std::nullopt;
  const auto value = decimalValue(number);
  return value ? std::optional(*value / perUnit) : std::nullopt;
}

// A member that Gumroad writes as an amount in text; a plain number is taken as it is.
std::optional<double> writtenAmount(const Json& sale, std::string_view key) {
  if (const auto text = JsonAccess::string(sale, key)) return writtenAmount(*text);
  const auto found = sale.find(key);
  if (found == sale.end() || !found->is_number()) return std::nullopt;
  return JsonAccess::number(sale, key);
}

// The part of a partly refunded sale's amount that was refunded. Gumroad gives what can still be
// refunded in the product's currency, while the amount is in the sale's; the sale's total in the
// product's currency ("formatted_total_price") makes the still refundable a share of the amount.
// None when either text cannot be read.
std::optional<double> partialRefund(const Json& sale, double amount) {
  if (amount == 0) return 0;
  const auto refundable = writtenAmount(sale, "amount_refundable_in_currency");
  const auto total = writtenAmount(sale, "formatted_total_price");
  if (!refundable || !total || !(*total > 0)) return std::nullopt;
  return Numbers::finite(amount - amount * (*refundable / *total));
}

// The note of the partial refunds a figure leaves out because Gumroad's texts could not be read.
std::string unreadRefunds(int sales) {
  return sales == 1
             ? "The refund of 1 partly refunded sale could not be read from Gumroad, so it is not counted."
             : "The refunds of " + std::to_string(sales) +
                   " partly refunded sales could not be read from Gumroad, so they are not counted.";
}

// One sale into the day of its local date: its price as revenue, one sale of its product and, when
// it was refunded, the refund on the same day (Gumroad gives no refund date). False for a sale
// outside the period; a partial refund that cannot be read is counted in `unread` for its day.
bool takeSale(const Json& sale, double earliest, DayFlows& days, std::map<std::string, int>& unread,
              Days::Formatter& keys, ListingReach& reach) {
  const auto time = isoTime(JsonAccess::string(sale, "created_at"));
  if (time) reach.reached(*time);
  if (!time || *time < earliest) return false;
  const std::string currency = upperCurrency(JsonAccess::string(sale, "currency"));
  const double price = JsonAccess::number(sale, "price").value_or(0);
  const double amount = majorUnits(price, currency, MinorUnits::gumroad);
  const std::string key = keys.string(*time);
  DayFlow& day = days[key];
  day.add("gross_volume", currency, amount);
  day.count("orders");
  day.sold(JsonAccess::string(sale, "product_name").value_or("Product"), currency, amount);

  std::optional<double> refund = 0;
  if (isTrue(sale, "refunded")) {
    refund = amount;
  } else if (isTrue(sale, "partially_refunded")) {
    refund = partialRefund(sale, amount);
  }
  if (!refund) ++unread[key];
  if (refund && *refund > 0) day.add("refunds", currency, *refund);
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
    std::map<std::string, int> unread;
    auto keys = Days::formatter(zone);
    ListingReach reach{.service = kName, .items = "sales"};
    reach.stop = readListing(
        {.by = PageBy::cursor,
         .url = "/v2/sales",
         .query = {{"after", after}},
         .param = "page_key",
         .maxPages = kMaxRequests},
        [&](const std::string& path, const QueryItems& query) { return get(path, token_, query, ctx_.stop); },
        [&](const Json& page) {
          for (const Json& sale : JsonAccess::array(page, "sales"))
            reach.read += takeSale(sale, earliest, days, unread, keys, reach);
          return PageStep::to(JsonAccess::string(page, "next_page_key"));
        });
    for (const Query& q : supported) {
      std::map<std::string, std::string> notes{
          {"refunds", "Gumroad gives no refund date, so a refund counts on the day of its sale."}};
      if (const int sales = unreadIn(q, unread, zone); sales > 0)
        notes["refunds"] += " " + unreadRefunds(sales);
      results[q.key()] = flowAnswer(q, days, ctx_.now, reach, notes);
    }
  }

  // The partial refunds left unread on the days of the query's period.
  int unreadIn(const Query& query, const std::map<std::string, int>& unread, TimeZone zone) const {
    const DayWindow window = queryWindows(query, ctx_.now, zone);
    int sales = 0;
    for (int d = 0; d < window.days; ++d) {
      const auto found = unread.find(Days::string(Days::add(d, window.start, zone), zone));
      if (found != unread.end()) sales += found->second;
    }
    return sales;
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
