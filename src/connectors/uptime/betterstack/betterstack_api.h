#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "connectors/uptime/outages.h"
#include "connectors/uptime/uptime_kit.h"
#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::betterstack {

inline constexpr const char* kHost = "uptime.betterstack.com";
inline constexpr const char* kBase = "https://uptime.betterstack.com/api";
inline constexpr const char* kWebsite = "https://uptime.betterstack.com";
inline constexpr UptimeKit::Api kApi{.name = "Better Stack", .host = kHost, .base = kBase};

// The items of a list of the API (path after the base) read page by page through
// "pagination"."next", `perPage` items asked a page; UptimeKit::eachItem says when it is partial.
bool eachItem(const std::string& path, const std::string& token, const QueryItems& query, size_t perPage,
              int maxPages, const UptimeKit::ItemVisit& each, const std::stop_token& stop = {});
// The monitors, 250 a page, at most `maxPages` pages.
UptimeKit::Paged monitors(const std::string& token, int maxPages, const std::stop_token& stop = {});
// A monitor item's status ("up", "down", "paused", ...), empty when it has none.
std::string status(const Json& monitor);
// The monitor's availability in percent over the local days from `start` to the day before
// `end`; none when the reply has no figure.
std::optional<double> sla(const std::string& monitorId, double start, double end, const std::string& token,
                          const std::stop_token& stop = {});
// When an incident item started; none without a readable start.
std::optional<double> startedAt(const Json& incident);
// An incident item as an outage; none without a readable start.
std::optional<Outage> outage(const Json& incident);
// An item's "attributes" text under `key`.
std::optional<std::string> attribute(const Json& item, std::string_view key);

}  // namespace morvi::betterstack
