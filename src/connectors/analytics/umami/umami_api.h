#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/shared/pager.h"
#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi::umami {

inline constexpr const char* kName = "Umami";
inline constexpr int kPageSize = 100;
inline constexpr int kMaxPages = 5;

inline constexpr const char* kCloudAPI = "https://api.umami.is/v1";
inline constexpr const char* kCloudApp = "https://cloud.umami.is";

// The API base address of the metadata's "base": Umami Cloud's when it is empty or has no http(s)
// scheme, else the address with one trailing "/" and one "/api" dropped, then "/api" added.
std::string root(const StringMap& meta);

// One GET of base + path: the reply of a 2xx status; any other status throws as
// AnalyticsKit::call maps it under "Umami".
HTTPResponse get(const std::string& base, const std::string& path, const std::string& token,
                 const QueryItems& query, const std::stop_token& stop = {});

// The request `get` sends. Umami Cloud takes its API keys in "x-umami-api-key"; a self-hosted
// server takes its credential as Bearer.
HTTPRequest request(const std::string& base, const std::string& path, const std::string& token,
                    const QueryItems& query, const std::stop_token& stop = {});

// Exchanges a user name and password for a login token at base + "/auth/login".
std::string login(const std::string& base, const std::string& username, const std::string& password,
                  const std::stop_token& stop = {});

// The website objects the token sees, in reply order, each once: pages of 100, at most five, and
// none after a page of websites already listed (the listing is cut there, as at the fifth page
// while Umami counts more).
ListedItems websites(const std::string& base, const std::string& token, const std::stop_token& stop = {});

}  // namespace morvi::umami
