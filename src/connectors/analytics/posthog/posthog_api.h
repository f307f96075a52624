#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/engine/connector.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"

namespace morvi::posthog {

inline constexpr const char* kName = "PostHog";

inline constexpr const char* kUS = "https://us.posthog.com";
inline constexpr const char* kEU = "https://eu.posthog.com";
inline constexpr const char* kPersonalKeyPrefix = "phx_";
inline constexpr const char* kProjectTokenPrefix = "phc_";

// The host requests go to: the metadata's "base" with an http(s) scheme and one trailing "/"
// dropped, else the US cloud.
std::string base(const StringMap& meta);

// "PostHog does not know project N at this host.": the project is gone, or never was there.
MorviError unknownProject(const std::string& project);

// Runs one HogQL statement in the project: the reply's "results" when it is a list of lists,
// else no rows. A 404 throws unknownProject, which no other request of the project can outlive;
// another status outside 2xx throws as throwFailure maps it under "PostHog" (a RefusedRequest
// when it concerns this statement alone).
std::vector<Json> hogql(const std::string& base, const std::string& key, const std::string& project,
                        const std::string& statement, const std::stop_token& stop = {});

// A HogQL literal for local midnight at the start of the instant's day. HogQL reads a bare date
// text, and takes the day of a time stamp, in the project's zone, so every literal names the
// computer's zone whose days the answers count.
std::string stamp(double instant);

// The computer's zone as a HogQL text literal: its tz database name, quoted; 'UTC' for a name
// holding anything but letters, digits and "/_+-", so no outside text enters a statement.
std::string zone();

// The first row whose first column is the label text; an empty row when none is.
Json row(std::string_view label, const std::vector<Json>& rows);

}  // namespace morvi::posthog
