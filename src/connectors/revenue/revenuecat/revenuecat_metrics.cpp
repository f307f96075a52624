#include "connectors/revenue/revenuecat/revenuecat_metrics.h"

#include <array>
#include <map>

#include "connectors/revenue/revenuecat/revenuecat_api.h"
#include "core/support/days.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"

namespace morvi::revenuecat {

struct CardNames {
  std::string_view key;
  std::vector<std::string_view> names;
};

const std::array<CardNames, 6> kCards{{
    {"mrr", {"mrr"}},
    {"active_subscriptions", {"active subscriptions"}},
    {"active_trials", {"active trials"}},
    {"new_customers", {"new customers"}},
    {"active_users", {"active users", "active customers"}},
    {"revenue", {"revenue"}},
}};

RevenueCatMetrics::RevenueCatMetrics(const std::string& projectId, std::string key, QueryItems currencyItems,
                                     std::stop_token stop)
    : base_("/v2/projects/" + HTTP::encode(projectId) + "/metrics"),
      key_(std::move(key)),
      currencyItems_(std::move(currencyItems)),
      stop_(std::move(stop)) {}

const RevenueCatMetrics::Overview& RevenueCatMetrics::loadOverview() {
  if (memo_) return *memo_;
  const Json reply = get(base_ + "/overview", key_, currencyItems_, stop_);
  Overview overview;
  for (const Json& card : JsonAccess::array(reply, "metrics")) overview.metrics.push_back(card);
  overview.currency = JsonAccess::string(reply, "currency");
  memo_ = std::move(overview);
  return *memo_;
}

const Json* RevenueCatMetrics::card(std::string_view key, const std::vector<Json>& metrics) {
  const auto entry = std::ranges::find(kCards, key, &CardNames::key);
  if (entry == kCards.end()) return nullptr;
  for (const Json& metric : metrics) {
    if (JsonAccess::string(metric, "id") == key) return &metric;
  }
  for (const Json& metric : metrics) {
    const std::string name = HTTPAscii::lower(JsonAccess::string(metric, "name").value_or(""));
    if (std::ranges::find(entry->names, name) != entry->names.end()) return &metric;
  }
  return nullptr;
}

std::pair<double, std::string> RevenueCatMetrics::total(double firstDay, int days,
                                                        const std::string& revenueType) const {
  const TimeZone zone = Days::currentZone();
  QueryItems query{{"start_date", Days::string(firstDay, zone)},
                   {"end_date", Days::string(Days::add(days - 1, firstDay, zone), zone)},
                   {"revenue_type", revenueType}};
  query.insert(query.end(), currencyItems_.begin(), currencyItems_.end());
  const Json reply = get(base_ + "/revenue", key_, query, stop_);
  return {JsonAccess::number(reply, "value").value_or(0),
          JsonAccess::string(reply, "currency").value_or("USD")};
}

}  // namespace morvi::revenuecat
