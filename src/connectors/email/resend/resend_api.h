#pragma once

// What the Resend connector's steps share: the API, its domains and its metrics.

#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::resend {

inline constexpr const char* kName = "Resend";
inline constexpr const char* kBase = "https://api.resend.com";
inline constexpr const char* kDomainsPath = "/domains";
inline constexpr const char* kWholeTeam = "all";

// The request for the team's sending domains.
HTTPRequest domainsRequest(const std::string& key, std::stop_token stop);
// Metric id → the field of a row of the metrics reply that counts it.
const std::map<std::string, std::string>& counters();
// The team's sending domains, in the reply's order.
std::vector<Json> domains(const std::string& key, std::stop_token stop = {});
// The metrics reply as an object. Resend offers the metrics to some accounts only and answers the
// others 404, which says the account lacks them rather than that the key is wrong.
Json metrics(const std::string& key, QueryItems query, std::stop_token stop = {});

}  // namespace morvi::resend
