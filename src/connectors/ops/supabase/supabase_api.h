#pragma once

// What the Supabase connector's steps share: the Management API, its readers of one project and
// the per-service request metrics.

#include <array>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/series_math.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/days.h"
#include "core/support/json_codec.h"

namespace morvi::supabase {

inline constexpr const char* kName = "Supabase";
inline constexpr const char* kApi = "https://api.supabase.com";
inline constexpr const char* kWebsite = "https://supabase.com";

// One per-service request metric: its id, the usage-count field that carries it and the label of
// its row in the list of requests by service.
struct Service {
  const char* metric;
  const char* countKey;
  const char* title;
};
inline constexpr std::array<Service, 4> services{{
    {"rest_requests", "total_rest_requests", "Database API"},
    {"auth_requests", "total_auth_requests", "Auth"},
    {"storage_requests", "total_storage_requests", "Storage"},
    {"realtime_requests", "total_realtime_requests", "Realtime"},
}};

// The project objects the token can see; any reply but an array of objects gives none.
std::vector<Json> projects(const std::string& token, const std::stop_token& stop = {});

// The readers under one project's base address ("<api>/v1/projects/<ref>"), one request each.
// The buckets of the seven-day usage counts.
std::vector<Json> usageCounts(const std::string& base, const std::string& token,
                              const std::stop_token& stop = {});
// The services of the health reply; any reply but an array of objects gives none.
std::vector<Json> serviceHealth(const std::string& base, const std::string& token,
                                const std::stop_token& stop = {});
// The "metrics" object of the disk utilisation reply, empty when it has none.
Json diskUtil(const std::string& base, const std::string& token, const std::stop_token& stop = {});

// Whether a query is answered from the usage counts.
bool needsUsage(const Query& query);
// The row of one service: its title and its requests over the window's days.
Row serviceRow(const Service& service, const std::map<std::string, DayMap>& byService,
               const DayWindow& window);

}  // namespace morvi::supabase
