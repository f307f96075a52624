#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connectors/payments/stripe/stripe_connector.h"
#include "connectors/shared/monthly_amount.h"
#include "core/model/currency_code.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::stripe {

struct Billing {
  std::string interval;
  double count = 1;

  bool operator==(const Billing&) const = default;
};

// The price of one unit: "unit_amount", else the decimal text "unit_amount_decimal", else 0. Stripe
// takes no price below 0, so a reply with one adds nothing.
double unitAmount(const Json& price) {
  if (const auto amount = JsonAccess::number(price, "unit_amount")) return std::max(*amount, 0.0);
  if (const auto text = JsonAccess::string(price, "unit_amount_decimal")) {
    if (const auto amount = Numbers::finite(Numbers::parseDoubleC(*text))) return std::max(*amount, 0.0);
  }
  return 0;
}

// A discount's coupon: inline under "coupon" in older API versions, under "source" -> "coupon"
// in newer ones once expanded; none when only its id is there.
const Json* couponOf(const Json& discount) {
  if (const Json* found = JsonAccess::dict(discount, "coupon")) return found;
  const Json* source = JsonAccess::dict(discount, "source");
  return source ? JsonAccess::dict(*source, "coupon") : nullptr;
}

// The discounts of an object (a subscription or one of its items) in the order they apply: the
// single "discount" of older versions, then the list "discounts", each discount once (the single
// one is also listed when both are there).
std::vector<std::reference_wrapper<const Json>> discountsOf(const Json& owner) {
  std::vector<std::reference_wrapper<const Json>> found;
  std::set<std::string> seen;
  const auto add = [&](const Json& discount) {
    if (const auto id = JsonAccess::string(discount, "id"); id && !seen.insert(*id).second) return;
    found.emplace_back(discount);
  };
  if (const Json* single = JsonAccess::dict(owner, "discount")) add(*single);
  for (const Json& discount : JsonAccess::array(owner, "discounts")) {
    if (discount.is_object()) add(discount);
  }
  return found;
}

// The amount left of a monthly `total` once every discount of `owner` came off, one after the
// other. A fixed amount off comes off every invoice, so it is taken off per month like the prices
// are when they share one schedule; with none, it is taken off as it is. Stripe's coupons take off
// between 0 and 100 percent and no amount below 0: a reply past those bounds takes off at most
// everything and never adds.
double discounted(double total, const Json& owner, const std::optional<Billing>& schedule) {
  for (const Json& discount : discountsOf(owner)) {
    const Json* coupon = couponOf(discount);
    if (!coupon) continue;
    if (const auto percent = JsonAccess::number(*coupon, "percent_off")) {
      total *= 1 - std::clamp(*percent, 0.0, 100.0) / 100;
    } else if (auto amountOff = JsonAccess::number(*coupon, "amount_off")) {
      if (schedule) amountOff = perMonth(*amountOff, schedule->interval, schedule->count);
      total = std::max(total - std::max(*amountOff, 0.0), 0.0);
    }
  }
  return total;
}

std::optional<Monthly> monthly(const Json& subscription) {
  std::string currency = JsonAccess::string(subscription, "currency").value_or("");
  double total = 0;
  std::optional<Billing> shared;
  bool mixed = false;
  std::vector<std::reference_wrapper<const Json>> lines;
  if (const Json* items = JsonAccess::dict(subscription, "items")) lines = JsonAccess::array(*items, "data");
  for (const Json& item : lines) {
    const Json* price = JsonAccess::dict(item, "price");
    const Json* recurring = price ? JsonAccess::dict(*price, "recurring") : nullptr;
    if (!recurring) continue;
    const double quantity = std::max(JsonAccess::number(item, "quantity").value_or(1), 0.0);
    const Billing billing{HTTPAscii::lower(JsonAccess::string(*recurring, "interval").value_or("month")),
                          std::max(JsonAccess::number(*recurring, "interval_count").value_or(1), 1.0)};
    total +=
        discounted(perMonth(unitAmount(*price) * quantity, billing.interval, billing.count), item, billing);
    if (!shared) {
      shared = billing;
    } else if (!(*shared == billing)) {
      mixed = true;
    }
    if (currency.empty()) currency = JsonAccess::string(*price, "currency").value_or("");
  }
  total = discounted(total, subscription, mixed ? std::nullopt : shared);
  if (!isCurrencyCode(currency)) return std::nullopt;
  return Monthly{.currency = HTTPAscii::lower(currency), .amount = total};
}

}  // namespace morvi::stripe
