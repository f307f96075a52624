#pragma once

// The metrics requests of one RevenueCat fetch for one project: the metrics overview (read at most
// once per fetch once it succeeds) and revenue totals of runs of calendar days.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/http.h"

namespace morvi::revenuecat {

class RevenueCatMetrics {
 public:
  struct Overview {
    std::vector<Json> metrics;            // the cards, in the overview's order
    std::optional<std::string> currency;  // of the money cards
  };

  // `currencyItems`: the "currency" query item of the currency the figures are asked in.
  RevenueCatMetrics(const std::string& projectId, std::string key, QueryItems currencyItems,
                    std::stop_token stop);

  // The overview; a failed read is thrown and remembered as nothing, so a later call asks again.
  const Overview& loadOverview();

  // The card of a figure ("mrr", "active_subscriptions", "active_trials", "new_customers",
  // "active_users" or "revenue"): the first with that id, else the first whose lower-cased name is
  // one of the figure's names; null for another key or when none matches.
  static const Json* card(std::string_view key, const std::vector<Json>& metrics);

  // The total of `days` local calendar days from `firstDay` (inclusive) of a revenue type
  // ("revenue" or "proceeds"), with its currency: 0 and "USD" where the reply gives none.
  std::pair<double, std::string> total(double firstDay, int days, const std::string& revenueType) const;

 private:
  std::string base_;
  std::string key_;
  QueryItems currencyItems_;
  std::stop_token stop_;
  std::optional<Overview> memo_;
};

}  // namespace morvi::revenuecat
