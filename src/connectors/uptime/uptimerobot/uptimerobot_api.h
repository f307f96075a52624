#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "connectors/uptime/outages.h"
#include "connectors/uptime/uptime_kit.h"
#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::uptimerobot {

inline constexpr const char* kHost = "api.uptimerobot.com";
inline constexpr const char* kBase = "https://api.uptimerobot.com/v3";
inline constexpr const char* kDashboard = "https://dashboard.uptimerobot.com";
inline constexpr UptimeKit::Api kApi{.name = "UptimeRobot", .host = kHost, .base = kBase};

// One object of the API (path after the base).
Json get(const std::string& path, const std::string& key, const QueryItems& query,
         const std::stop_token& stop = {});
// The monitors, 200 a page with the `filters` after the page size, read page by page through
// "nextLink" (absolute, or a path on the API host), at most `maxPages` pages.
UptimeKit::Paged monitors(const std::string& key, const QueryItems& filters, int maxPages,
                          const std::stop_token& stop = {});
// Whether a page announces another one (a "nextLink" that is not empty).
bool announcesMore(const Json& page);
// The "cursor" query item of a page's "nextLink"; none when the link has none, or one that is
// more than letters, digits, "-", ".", "_" and "~" (it is sent again as it came).
std::optional<std::string> cursor(const Json& page);
// The mean response time of a statistics reply in seconds; none when it measured nothing.
std::optional<double> average(const Json& reply);
// When an incident item started; none without a readable start.
std::optional<double> startedAt(const Json& incident);
// The incident a monitor that is down has open, its last one, as the incident list gives it (with
// the monitor named); none when the monitor is not down. An item without a start when the monitor
// is down but names no open incident.
std::optional<Json> openIncident(const Json& monitor);
// An incident item as an outage, labelled for a one-monitor project or (no monitor id) for the
// whole account; none without a readable start.
std::optional<Outage> outage(const Json& incident, const std::optional<std::string>& monitorId);

}  // namespace morvi::uptimerobot
