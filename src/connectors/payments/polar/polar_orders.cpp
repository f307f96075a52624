#include "connectors/payments/polar/polar_orders.h"

#include "connectors/payments/polar/polar_connector.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/top_rows.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::polar {

constexpr size_t kTopRows = 12;

bool paid(const Json& order) {
  const auto flag = order.find("paid");
  if (flag != order.end() && flag->is_boolean() && flag->get<bool>()) return true;
  return JsonAccess::string(order, "status") == "paid";
}

std::string productName(const Json& order) {
  const Json* product = JsonAccess::dict(order, "product");
  return (product ? JsonAccess::string(*product, "name") : std::nullopt).value_or("Product");
}

PolarOrders PolarOrders::read(const polar::Access& access, const std::string& organization, double since,
                              std::stop_token stop) {
  PolarOrders orders;
  auto days = Days::formatter(Days::currentZone());
  // Newest first: the reading ends once the listing stands before `since`. An older order sent early
  // is out of that order: it counts nowhere and does not end the reading.
  orders.reach.stop = polar::walk(
      "/v1/orders/", access, {{"organization_id", organization}, {"sorting", "-created_at"}}, std::move(stop),
      [&](const Json& order) {
        const auto created = isoTime(JsonAccess::string(order, "created_at"));
        if (!created || !orders.reach.take(*created, since)) return;
        if (paid(order)) orders.add(order, days.string(*created));
      },
      [&] { return orders.reach.standsBefore(since); });
  return orders;
}

void PolarOrders::add(const Json& order, const std::string& day) {
  const std::string currency = JsonAccess::string(order, "currency").value_or("usd");
  const std::string code = upperCode(currency);
  const auto minor = [&](const char* field) { return JsonAccess::number(order, field); };
  const double amount = majorUnits(minor("net_amount").value_or(minor("subtotal_amount").value_or(0)),
                                   currency, MinorUnits::stripe);
  const double fee = majorUnits(minor("platform_fee_amount").value_or(0), currency, MinorUnits::stripe);
  const double refunded = majorUnits(minor("refunded_amount").value_or(0), currency, MinorUnits::stripe);
  revenue[code][day] += amount;
  net[code][day] += amount - fee - refunded;
  count[day] += 1;
  ProductDay& product = products[day][productName(order)];
  product.amounts[code] += amount;
  product.count += 1;
}

QueryResult PolarOrders::topProducts(const Query& query, const std::string& currency, double now) const {
  const bool counted = query.metric == "orders";
  const TimeZone tz = Days::currentZone();
  const DayWindow window = Days::windows(query.range, now, tz);
  std::map<std::string, double> totals;
  for (int i = 0; i < window.days; ++i) {
    const auto day = products.find(Days::string(Days::add(i, window.start, tz), tz));
    if (day == products.end()) continue;
    for (const auto& [label, sales] : day->second) {
      if (counted) {
        totals[label] += sales.count;
      } else if (const auto amount = sales.amounts.find(currency); amount != sales.amounts.end()) {
        totals[label] += amount->second;
      }
    }
  }
  QueryResult result;
  result.status = totals.empty() ? "empty" : "ok";
  std::vector<Row> rows;
  for (const auto& [label, value] : totals) rows.push_back({.label = label, .value = value});
  result.rows = topRows(std::move(rows), {.cap = kTopRows});
  result.unit = counted ? MetricUnit::count : MetricUnit::currency;
  if (!counted) result.currency = currency;
  result.asOf = now;
  result.note = confineToReach(result, query, reach, now, tz);
  return result;
}

}  // namespace morvi::polar
