#include <algorithm>
#include <functional>
#include <vector>

#include "connectors/payments/stripe/stripe_connector.h"
#include "connectors/shared/monthly_amount.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

struct Billing {
  std::string interval;
  double count = 1;

  bool operator==(const Billing&) const = default;
};

// The price of one unit: "unit_amount", else the decimal text "unit_amount_decimal", else 0.
double unitAmount(const Json& price) {
  if (const auto amount = JsonAccess::number(price, "unit_amount")) return *amount;
  if (const auto text = JsonAccess::string(price, "unit_amount_decimal")) {
    if (const auto amount = Numbers::finite(Numbers::parseDoubleC(*text))) return *amount;
  }
  return 0;
}

// The subscription's discount coupon, else the first of its discounts' coupons.
const Json* coupon(const Json& subscription) {
  if (const Json* discount = JsonAccess::dict(subscription, "discount")) {
    if (const Json* found = JsonAccess::dict(*discount, "coupon")) return found;
  }
  const auto discounts = JsonAccess::array(subscription, "discounts");
  return discounts.empty() ? nullptr : JsonAccess::dict(discounts.front().get(), "coupon");
}

}  // namespace

std::optional<StripeConnector::Monthly> StripeConnector::monthly(const Json& subscription) {
  std::string currency = JsonAccess::string(subscription, "currency").value_or("");
  double total = 0;
  // A fixed amount off comes off every invoice, so it is taken off per month like the prices
  // are, when every item is billed on the same schedule.
  std::optional<Billing> shared;
  bool mixed = false;
  std::vector<std::reference_wrapper<const Json>> lines;
  if (const Json* items = JsonAccess::dict(subscription, "items")) lines = JsonAccess::array(*items, "data");
  for (const Json& item : lines) {
    const Json* price = JsonAccess::dict(item, "price");
    const Json* recurring = price ? JsonAccess::dict(*price, "recurring") : nullptr;
    if (!recurring) continue;
    const double quantity = JsonAccess::number(item, "quantity").value_or(1);
    const Billing billing{HTTPAscii::lower(JsonAccess::string(*recurring, "interval").value_or("month")),
                          std::max(JsonAccess::number(*recurring, "interval_count").value_or(1), 1.0)};
    total += perMonth(unitAmount(*price) * quantity, billing.interval, billing.count);
    if (!shared) {
      shared = billing;
    } else if (!(*shared == billing)) {
      mixed = true;
    }
    if (currency.empty()) currency = JsonAccess::string(*price, "currency").value_or("");
  }
  if (const Json* found = coupon(subscription)) {
    if (const auto percent = JsonAccess::number(*found, "percent_off")) {
      total *= 1 - *percent / 100;
    } else if (auto amountOff = JsonAccess::number(*found, "amount_off")) {
      if (shared && !mixed) amountOff = perMonth(*amountOff, shared->interval, shared->count);
      total = std::max(total - *amountOff, 0.0);
    }
  }
  if (currency.empty()) return std::nullopt;
  return Monthly{.currency = HTTPAscii::lower(currency), .amount = total};
}

}  // namespace morvi
