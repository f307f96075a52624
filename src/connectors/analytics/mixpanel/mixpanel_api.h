#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/connector.h"
#include "core/engine/series_math.h"
#include "core/support/http.h"

namespace morvi::mixpanel {

inline constexpr const char* kUS = "https://mixpanel.com";
inline constexpr const char* kEU = "https://eu.mixpanel.com";
inline constexpr const char* kIndia = "https://in.mixpanel.com";

// Mixpanel's names request asks for this many events; the fetch notes a list this long.
inline constexpr int kNameLimit = 20;

// Per event name, its counts by day key as the service sent them.
using EventDays = std::map<std::string, DayMap>;

// The query API's base address for a region text (blanks around it and letter case ignored):
// empty, "us" or "usa"; "eu" or "europe"; "in" or "india". None for anything else.
std::optional<std::string> host(std::optional<std::string_view> region);

// The query API's base address of the metadata's region, US when it is unknown.
std::string baseFor(const StringMap& meta);

// One GET of the query API under the metadata's region (US when unknown), with "project_id" first
// and then the items. Failed statuses throw as callRefusable does under "Mixpanel".
HTTPResponse get(const StringMap& meta, const StringMap& secrets, const std::string& path,
                 const QueryItems& items, const std::stop_token& stop = {});

// The names of the project's busiest events, in the service's order (at most kNameLimit). A reply
// that is JSON but not a list of names gives none.
std::vector<std::string> names(const StringMap& meta, const StringMap& secrets,
                               const std::stop_token& stop = {});

// Daily counts of the events from the day of `from` to the day of `to` (local days), of the type
// "general" (events) or "unique" (users). No names: no request.
EventDays daily(const StringMap& meta, const StringMap& secrets, const std::vector<std::string>& events,
                std::string_view type, double from, double to, const std::stop_token& stop = {});

}  // namespace morvi::mixpanel
