#pragma once

// The monthly amount of Paddle subscriptions, less the discount each one carries as Paddle defines
// it.

#include <cstddef>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "core/support/json_codec.h"

namespace morvi::paddle {

// The discounts named by the subscriptions of one fetch, each looked up at most once, at most
// `most` of them, and none after the key was refused one.
class PaddleDiscounts {
 public:
  PaddleDiscounts(std::string base, std::string key, double now, size_t most, std::stop_token stop);

  // The discount in force on the subscription at `now`: the discount the reply carries whole, else
  // the one GET /discounts/{id} gives. None when there is none, when its window has not begun or
  // has ended, when it comes off one bill only (it is not recurring revenue), when Paddle no longer
  // knows it, when the key may not read it, or when it would be a look-up past `most`. Other
  // failures of the look-up throw its MorviError.
  const Json* active(const Json& subscription);

  // Whether a discount was left out because the key may not read discounts.
  bool refused() const { return refused_; }
  // Whether a discount was left out because `most` look-ups were made.
  bool cut() const { return cut_; }

 private:
  std::string base_;
  std::string key_;
  double now_;
  size_t most_;
  std::stop_token stop_;
  std::map<std::string, std::optional<Json>> looked_;
  bool refused_ = false;
  bool cut_ = false;
};

// Adds the subscription's monthly amount by upper-case currency to `mrr`: every item's unit price
// times its quantity per month of its billing cycle (the item's price's, else the subscription's),
// less `discount` when given: a "percentage" off the items it applies to, a "flat_per_seat" amount
// off each of their units every cycle, a "flat" amount off their sum every cycle of the
// subscription. A discount applies to every item unless "restrict_to" names the item's product or
// price; a fixed amount only to items in its currency. No amount goes below 0.
void addSubscriptionMRR(const Json& subscription, const Json* discount, std::map<std::string, double>& mrr);

}  // namespace morvi::paddle
