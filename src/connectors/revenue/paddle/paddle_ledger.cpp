#include <algorithm>

#include "connectors/revenue/paddle/paddle_api.h"
#include "connectors/revenue/paddle/paddle_connector.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::paddle {

constexpr int kTransactionPages = 100;
// Days before the day before yesterday no longer change; the ledger keeps at most 200 of them,
// enough for the previous window of the longest range.
constexpr int kSettledDaysAgo = 2;
constexpr int kHorizonDays = 200;

// A transaction's time: when it was billed, else when it was created.
std::optional<double> transactionTime(const Json& transaction) {
  const auto billed = JsonAccess::string(transaction, "billed_at");
  return isoTime(billed ? billed : JsonAccess::string(transaction, "created_at"));
}

// "total" − "tax" of a totals object, missing figures as 0.
double withoutTax(const Json& totals) {
  return JsonAccess::number(totals, "total").value_or(0) - JsonAccess::number(totals, "tax").value_or(0);
}

void takeTransaction(const Json& transaction, double since, Listed& listed, Days::Formatter& keys) {
  const auto time = transactionTime(transaction);
  if (time) listed.reach.reached(*time);
  if (JsonAccess::string(transaction, "status") != "completed") return;
  if (!time || *time < since) return;
  static const Json kNone = Json::object();
  const Json* found = JsonAccess::dict(transaction, "details");
  const Json& details = found ? *found : kNone;
  const Json* totals = JsonAccess::dict(details, "payout_totals");
  if (!totals) totals = JsonAccess::dict(details, "totals");
  if (!totals) return;

  const std::string currency = paddle::currency(*totals, transaction);
  const double gross = majorUnits(withoutTax(*totals), currency, MinorUnits::iso4217);
  const auto earnings = JsonAccess::number(*totals, "earnings");
  const double net =
      majorUnits(earnings ? *earnings : withoutTax(*totals) - JsonAccess::number(*totals, "fee").value_or(0),
                 currency, MinorUnits::iso4217);

  DayFlow& day = listed.days[keys.string(*time)];
  day.add("gross_volume", currency, gross);
  day.add("net_volume", currency, net);
  day.count("orders");

  // Each line item's share of the sale follows its own total without tax.
  std::vector<std::pair<std::string, double>> items;
  double weights = 0;
  for (const Json& item : JsonAccess::array(details, "line_items")) {
    const Json* product = JsonAccess::dict(item, "product");
    const Json* itemTotals = JsonAccess::dict(item, "totals");
    const double weight = itemTotals ? withoutTax(*itemTotals) : 0;
    items.emplace_back((product ? JsonAccess::string(*product, "name") : std::nullopt).value_or("Product"),
                       weight);
    weights += weight;
  }
  for (const auto& [name, weight] : items)
    day.sold(name, currency, weights == 0 ? 0 : gross * weight / weights);
}

struct Ledger {
  std::string tz;
  std::string from;
  std::string through;
  DayFlows days;
};

std::optional<Ledger> decodeLedger(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto json = JsonCodec::parse(*text);
  if (!json || !json->is_object()) return std::nullopt;
  Ledger ledger;
  for (auto [key, field] :
       {std::pair{"tz", &ledger.tz}, {"from", &ledger.from}, {"through", &ledger.through}}) {
    const auto found = json->find(key);
    if (found == json->end() || !found->is_string()) return std::nullopt;
    *field = found->get<std::string>();
  }
  const auto days = json->find("days");
  if (days == json->end() || !days->is_object()) return std::nullopt;
  for (const auto& [key, value] : days->items()) {
    auto flow = DayFlow::fromJson(value);
    if (!flow) return std::nullopt;
    ledger.days.emplace(key, std::move(*flow));
  }
  return ledger;
}

std::string encodeLedger(const Ledger& ledger) {
  Json days = Json::object();
  for (const auto& [key, flow] : ledger.days) days[key] = flow.toJson();
  return Json{
      {"tz", ledger.tz}, {"from", ledger.from}, {"through", ledger.through}, {"days", std::move(days)}}
      .dump();
}

Listed transactions(double since, const std::string& base, const std::string& key, std::stop_token stop) {
  Listed listed;
  auto keys = Days::formatter(Days::currentZone());
  const QueryItems query{{"status", "completed"},
                         {"billed_at[GTE]", internetTimeText(since)},
                         {"order_by", "billed_at[DESC]"},
                         {"per_page", "30"}};
  listed.reach.stop = walk(
      "/transactions", base, key, query, kTransactionPages,
      [&](const auto& records) {
        for (const Json& transaction : records) takeTransaction(transaction, since, listed, keys);
        listed.reach.read += static_cast<int64_t>(records.size());
        return true;
      },
      stop);
  return listed;
}

Listed flows(const ProjectRecord& project, double earliest, const std::string& base, const std::string& key,
             const FetchContext& ctx) {
  const std::string entry = "paddle:ledger:" + project.id;
  const TimeZone zone = Days::currentZone();
  const std::string zoneName = Days::currentZoneName();
  const std::string earliestDay = Days::string(earliest, zone);

  DayFlows joined;
  std::string from = earliestDay;
  std::string knownThrough;
  double listFrom = earliest;
  if (auto ledger = decodeLedger(ctx.cache ? ctx.cache->kv(entry) : std::nullopt)) {
    const auto through = Days::date(ledger->through, zone);
    // A ledger made in another zone, too short for the batch or entirely older than it is rebuilt.
    if (ledger->tz == zoneName && ledger->from <= earliestDay && ledger->through >= earliestDay && through) {
      for (auto& [day, flow] : ledger->days) {
        if (day <= ledger->through) joined.emplace(day, std::move(flow));
      }
      from = ledger->from;
      knownThrough = ledger->through;
      listFrom = Days::add(1, *through, zone);
    }
  }

  Listed fetched = transactions(listFrom, base, key, ctx.stop);
  for (auto& [day, flow] : fetched.days) joined[day] = std::move(flow);
  fetched.days = std::move(joined);
  fetched.reach.knownThrough = knownThrough;
  if (fetched.reach.cut()) return fetched;

  const double today = Days::startOfDay(ctx.now, zone);
  const std::string settled = Days::string(Days::add(-kSettledDaysAgo, today, zone), zone);
  Ledger kept{.tz = zoneName,
              .from = std::max(from, Days::string(Days::add(-kHorizonDays, today, zone), zone)),
              .through = settled,
              .days = {}};
  for (const auto& [day, flow] : fetched.days) {
    if (day >= kept.from && day <= settled) kept.days.emplace(day, flow);
  }
  if (ctx.cache) ctx.cache->setKV(entry, encodeLedger(kept));
  return fetched;
}

}  // namespace morvi::paddle
