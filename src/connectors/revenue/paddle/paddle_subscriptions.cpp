#include "connectors/revenue/paddle/paddle_subscriptions.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "connectors/revenue/paddle/paddle_api.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/currency_choice.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/minor_units.h"
#include "connectors/shared/monthly_amount.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::paddle {

struct Line {
  std::string currency;
  double monthly = 0;
  double quantity = 1;
  const Json* cycle = nullptr;
  bool discounted = false;  // the discount applies to it
};

double perCycle(double amount, const Json& cycle) {
  return perMonth(amount, JsonAccess::string(cycle, "interval").value_or("month"),
                  JsonAccess::number(cycle, "frequency").value_or(1));
}

// "restrict_to" names products or prices; an empty list is every item.
bool appliesTo(const Json& discount, const Json& price) {
  const auto restricted = discount.find("restrict_to");
  if (restricted == discount.end() || !restricted->is_array() || restricted->empty()) return true;
  const std::vector<std::optional<std::string>> names{JsonAccess::string(price, "id"),
                                                      JsonAccess::string(price, "product_id")};
  return std::ranges::any_of(*restricted, [&](const Json& entry) {
    return entry.is_string() && std::ranges::find(names, entry.get<std::string>()) != names.end();
  });
}

// A fixed amount of the discount in the line's major units; none in another currency.
std::optional<double> fixedAmount(const Json& discount, const std::string& currency) {
  if (upperCurrency(JsonAccess::string(discount, "currency_code")) != currency) return std::nullopt;
  return majorUnits(JsonAccess::number(discount, "amount").value_or(0), currency, MinorUnits::iso4217);
}

void applyDiscount(const Json& discount, const Json& subscription, std::vector<Line>& lines) {
  const std::string type = JsonAccess::string(discount, "type").value_or("");
  if (type == "percentage") {
    const double percent = std::clamp(JsonAccess::number(discount, "amount").value_or(0), 0.0, 100.0);
    for (Line& line : lines) {
      if (line.discounted) line.monthly *= 1 - percent / 100;
    }
  } else if (type == "flat_per_seat") {
    for (Line& line : lines) {
      const auto off = line.discounted ? fixedAmount(discount, line.currency) : std::nullopt;
      if (off) line.monthly = std::max(line.monthly - perCycle(*off * line.quantity, *line.cycle), 0.0);
    }
  } else if (type == "flat") {
    // One amount off the bill: shared by the lines it applies to in proportion to their amounts.
    const Json* cycle = JsonAccess::dict(subscription, "billing_cycle");
    double sum = 0;
    std::optional<double> off;
    for (const Line& line : lines) {
      if (!line.discounted || !fixedAmount(discount, line.currency)) continue;
      sum += line.monthly;
      if (!off) off = perCycle(*fixedAmount(discount, line.currency), cycle ? *cycle : *line.cycle);
    }
    if (!off || sum <= 0) return;
    const double kept = std::max(sum - *off, 0.0) / sum;
    for (Line& line : lines) {
      if (line.discounted && fixedAmount(discount, line.currency)) line.monthly *= kept;
    }
  }
}

PaddleDiscounts::PaddleDiscounts(std::string base, std::string key, double now, size_t most,
                                 std::stop_token stop)
    : base_(std::move(base)), key_(std::move(key)), now_(now), most_(most), stop_(std::move(stop)) {}

const Json* PaddleDiscounts::active(const Json& subscription) {
  const Json* applied = JsonAccess::dict(subscription, "discount");
  if (!applied) return nullptr;
  const auto starts = isoTime(JsonAccess::string(*applied, "starts_at"));
  const auto ends = isoTime(JsonAccess::string(*applied, "ends_at"));
  if ((starts && *starts > now_) || (ends && *ends <= now_)) return nullptr;
  const Json* discount = nullptr;
  if (applied->contains("type") && applied->contains("amount")) {
    discount = applied;
  } else {
    const auto id = JsonAccess::string(*applied, "id");
    if (!id || id->empty()) return nullptr;
    // A refusal holds for every discount, and each look-up is a request of its own.
    if (!looked_.contains(*id) && (refused_ || looked_.size() >= most_)) {
      if (!refused_) cut_ = true;
      return nullptr;
    }
    auto [entry, fresh] = looked_.try_emplace(*id);
    if (fresh) {
      const HTTPResponse response = HTTP::send(
          {.url = base_ + "/discounts/" + HTTP::encode(*id), .headers = bearerAuth(key_), .stop = stop_});
      if (response.status == 401 || response.status == 403) {
        refused_ = true;
      } else if (response.status != 404) {
        if (response.status < 200 || response.status > 299) {
          looked_.erase(entry);
          throw HTTP::failure(kName, response);
        }
        const Json reply = response.object();
        if (const Json* data = JsonAccess::dict(reply, "data")) entry->second = *data;
      }
    }
    if (!entry->second) return nullptr;
    discount = &*entry->second;
  }
  const auto recur = discount->find("recur");
  if (recur != discount->end() && *recur == false) return nullptr;
  return discount;
}

void addSubscriptionMRR(const Json& subscription, const Json* discount, std::map<std::string, double>& mrr) {
  std::vector<Line> lines;
  for (const Json& item : JsonAccess::array(subscription, "items")) {
    const Json* price = JsonAccess::dict(item, "price");
    if (!price) continue;
    const Json* cycle = JsonAccess::dict(*price, "billing_cycle");
    if (!cycle) cycle = JsonAccess::dict(subscription, "billing_cycle");
    const Json* unitPrice = JsonAccess::dict(*price, "unit_price");
    if (!cycle || !unitPrice) continue;
    Line line{.currency = currency(*unitPrice, subscription),
              .quantity = std::max(JsonAccess::number(item, "quantity").value_or(1), 1.0),
              .cycle = cycle,
              .discounted = discount && appliesTo(*discount, *price)};
    const double amount =
        majorUnits(JsonAccess::number(*unitPrice, "amount").value_or(0), line.currency, MinorUnits::iso4217);
    line.monthly = perCycle(amount * line.quantity, *cycle);
    lines.push_back(std::move(line));
  }
  if (discount) applyDiscount(*discount, subscription, lines);
  for (const Line& line : lines) {
    if (std::isfinite(mrr[line.currency] + line.monthly)) mrr[line.currency] += line.monthly;
  }
}

}  // namespace morvi::paddle
