/*
 * Holds the lookup tables that tie the catalogue's ids to AdSense's report names. The fetch uses
 * the metric table both to read daily columns and, with the dimension table, to decide which top
 * lists it can ask for.
 */
#include "connectors/ads/adsense/adsense_api.h"

#include "connectors/ads/ads_account_detail.h"
#include "core/support/json_access.h"

namespace morvi::adsense {

const std::map<std::string, AdsDaily::Ratio>& ratios() {
  // Both rates divide by page views, unlike clickRatios(), whose click rate divides by
  // impressions. Earnings of 3 over 1500 page views give an rpm of 3 / 1500 × 1000 = 2.
  static const std::map<std::string, AdsDaily::Ratio> ratios{
      {"rpm", {.top = "earnings", .bottom = "page_views", .scale = 1000}},
      {"ctr", {.top = "clicks", .bottom = "page_views", .scale = 100}},
  };
  return ratios;
}

const std::map<std::string, std::string>& apiMetric() {
  static const std::map<std::string, std::string> metrics{{"earnings", "ESTIMATED_EARNINGS"},
                                                          {"page_views", "PAGE_VIEWS"},
                                                          {"impressions", "IMPRESSIONS"},
                                                          {"clicks", "CLICKS"}};
  return metrics;
}

const std::map<std::string, std::string>& apiDimension() {
  static const std::map<std::string, std::string> dimensions{{"sites", "DOMAIN_NAME"},
                                                             {"countries", "COUNTRY_NAME"}};
  return dimensions;
}

}  // namespace morvi::adsense
