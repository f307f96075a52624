#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/ads/ads_daily.h"
#include "connectors/shared/google_request.h"
#include "core/engine/connector.h"

namespace morvi::googleads {

constexpr const char* kAPI = "https://googleads.googleapis.com";
constexpr const char* kVersion = "/v26";
constexpr const char* kWeb = "https://ads.google.com";
constexpr const char* kService = "Google Ads";

const std::map<std::string, AdsDaily::Ratio>& ratios();
// Metric id → its member inside a report row's "metrics" object.
const std::map<std::string, std::string>& fields();
// Metric id → the query-language field a campaign list selects and sorts by.
const std::map<std::string, std::string>& orderBy();

// The ASCII digits of the text, in order.
std::string digits(std::string_view text);
// A ten-character id in groups of three, three and four ("123-456-7890"); any other unchanged.
std::string dashed(const std::string& id);

// Sends with the bearer and, when `login` is not empty, the "login-customer-id" header. Returns a
// 2xx reply; any other status throws the MorviError Google Ads' error envelope maps to.
HTTPResponse call(const GoogleRequester& google, const std::string& method, const std::string& address,
                  const std::optional<std::string>& login, const std::optional<Json>& json);
// The result rows of a search stream of the customer; an unexpected reply shape gives none.
std::vector<Json> search(const GoogleRequester& google, const std::string& customer,
                         const std::optional<std::string>& login, const std::string& query);
// The catalogue entry of the connector, which the fetch also reads.
const ProviderInfo& catalogue();

}  // namespace morvi::googleads
