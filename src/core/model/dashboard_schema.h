#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/model/records.h"
#include "core/support/json_codec.h"

namespace morvi::DashboardSchema {

// The rules a dashboard meets before the program stores it, and its portable form for sharing.
// Everything else inside a dashboard belongs to the web interface and passes through untouched.

inline constexpr std::array<std::string_view, 10> widgetTypes{"stat", "trend", "live",   "list", "table",
                                                               "tokens", "goal", "clock", "note", "art"};
inline constexpr int64_t cols = 24;
inline constexpr int64_t rows = 14;

// 1 to 64 characters, each A-Z, a-z, 0-9, "_" or "-". A dashboard id names its file, so this is
// also what keeps an id from reaching outside the dashboards folder.
bool isValidId(std::string_view id);

// Returns when the dashboard is valid; otherwise throws MorviError (kind invalid) naming the first
// broken rule. Widget members are looked at in key order, so the rule named is always the same.
void validate(const Json& dashboard);

// The portable form: every widget without "queries", its "projectId" turned into "slot" and its
// "projects" into "slots" (provider id, ":" and a number counted over the whole dashboard), plus
// "exported". Never fails and does not validate.
Json exportDashboard(const Json& dashboard, const std::vector<ProjectRecord>& projects,
                     const std::vector<SourceRecord>& sources);

}  // namespace morvi::DashboardSchema
