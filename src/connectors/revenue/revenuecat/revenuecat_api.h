#pragma once

// What the RevenueCat connector's steps share: the REST API (version 2) and its secret keys.

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/shared/pager.h"
#include "core/support/http.h"

namespace morvi::revenuecat {

inline constexpr const char* kName = "RevenueCat";
inline constexpr const char* kBase = "https://api.revenuecat.com";
// Every secret API key of version 2 begins with this.
inline constexpr std::string_view kSecretKeyPrefix = "sk_";

// GET of an API path with the key as bearer credential, through the common failure mapping; the
// reply as a JSON object.
Json get(const std::string& path, const std::string& key, const QueryItems& query, std::stop_token stop);

// The currency the metrics requests ask for: the (upper-case) code when RevenueCat reports in it,
// else "USD".
std::string reportingCurrency(std::string_view code);

// The project objects the key can see, page after page of 100, at most 10 pages.
ListedItems projects(const std::string& key, std::stop_token stop = {});

}  // namespace morvi::revenuecat
