#pragma once

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/social/social_history.h"
#include "core/engine/connector.h"

namespace morvi::instagram {

// The provider's name in logs and error messages.
constexpr const char* kName = "Instagram";
constexpr const char* kBase = "https://graph.instagram.com";
constexpr const char* kVersion = "/v27.0";
constexpr const char* kWebsite = "https://www.instagram.com";

// Metric id to the profile field holding the account's current count.
const std::map<std::string, std::string>& stateFields();
// Metric id to the insight name of the insights request.
const std::map<std::string, std::string>& insights();
// The metrics that count distinct accounts, whose sums over several blocks count some twice.
const std::set<std::string>& unique();

// The account's profile object.
Json profile(const std::string& token, const std::stop_token& stop = {});
// The token to use now, renewed first when it is a week old (at most one attempt a day).
std::string token(const FetchContext& ctx);
// The account's insight totals from `start` to `end` (exclusive), asked in 30-day blocks.
std::map<std::string, double> totals(const std::string& token, const std::vector<std::string>& metrics,
                                     double start, double end, const std::stop_token& stop = {});
// The latest (at most 50) media as posts with "likes" and "comments".
std::vector<SocialPost> media(const std::string& token, const std::stop_token& stop = {});

}  // namespace morvi::instagram
