#pragma once

#include <array>
#include <cstddef>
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

// What the program stores and loads again: a dashboard nests at most maxDepth arrays and objects
// (the dashboard itself is level 1), and its stored file holds at most maxFileBytes. Both apply on
// saving and on loading, so what is saved is always found at the next start. The depth sits far
// inside what a bridge message or any other JSON text the program reads may nest (512 levels),
// so a dashboard on its way to or from the page is never refused there.
inline constexpr size_t maxDepth = 64;
inline constexpr std::uintmax_t maxFileBytes = 2 * 1024 * 1024;

// Whether the value nests no deeper than maxDepth. Looks no further down than that.
bool withinDepth(const Json& value);

// 1 to 64 characters, each A-Z, a-z, 0-9, "_" or "-". A dashboard id names its file, so this is
// also what keeps an id from reaching outside the dashboards folder.
bool isValidId(std::string_view id);

// Returns when the dashboard is valid; otherwise throws MorviError (kind invalid) naming the first
// broken rule. Widget members are looked at in key order, so the rule named is always the same.
// After the listed rules, a dashboard nested deeper than maxDepth fails with "This dashboard file
// is not valid: it is nested too deeply.".
void validate(const Json& dashboard);

// The portable form: every widget without "queries", its "projectId" turned into "slot" and its
// "projects" into "slots" (provider id, ":" and a number counted over the whole dashboard), plus
// "exported". Never fails and does not validate.
Json exportDashboard(const Json& dashboard, const std::vector<ProjectRecord>& projects,
                     const std::vector<SourceRecord>& sources);

}  // namespace morvi::DashboardSchema
