/*
 * Holds the name tables and id helpers shared by the Google Ads listing and fetch. The same four
 * metrics appear in two spellings, since a query names its fields in snake case with a prefix
 * while the reply's JSON uses camel case. A metric added to one table needs its entry in the
 * other.
 */
#include "connectors/ads/googleads/googleads_api.h"

#include <unordered_map>

#include "connectors/ads/ads_account_detail.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::googleads {

const std::map<std::string, AdsDaily::Ratio>& ratios() {
  return clickRatios();
}

const std::map<std::string, std::string>& fields() {
  // Spend arrives in millionths of the currency unit, so 2500000 stands for 2.5; this table only
  // names the member and does not scale it.
  static const std::map<std::string, std::string> fields{{"spend", "costMicros"},
                                                         {"impressions", "impressions"},
                                                         {"clicks", "clicks"},
                                                         {"conversions", "conversions"}};
  return fields;
}

const std::map<std::string, std::string>& orderBy() {
  static const std::map<std::string, std::string> fields{{"spend", "metrics.cost_micros"},
                                                         {"impressions", "metrics.impressions"},
                                                         {"clicks", "metrics.clicks"},
                                                         {"conversions", "metrics.conversions"}};
  return fields;
}

std::string digits(std::string_view text) {
  std::string kept;
  for (char c : text) {
    // Compares with the characters directly, so the result does not depend on the locale and bytes
    // outside ASCII are dropped.
    if (c >= '0' && c <= '9') kept += c;
  }
  return kept;
}

std::string dashed(const std::string& id) {
  // Only the length is tested, not that the characters are digits.
  if (id.size() != 10) return id;
  return id.substr(0, 3) + "-" + id.substr(3, 3) + "-" + id.substr(6);
}

}  // namespace morvi::googleads
