#pragma once

// What the Google Analytics connector's steps share: the services' addresses and the Data API's
// metric names.

#include <string>

#include "core/support/json_codec.h"

namespace morvi::ga4 {

inline constexpr const char* kAdminBase = "https://analyticsadmin.googleapis.com/v1beta";
inline constexpr const char* kDataBase = "https://analyticsdata.googleapis.com/v1beta";
inline constexpr const char* kWebBase = "https://analytics.google.com";

// "<base>/properties/<id>" with the property id percent-encoded, so a stored id can only ever
// name one property.
std::string property(const char* base, const std::string& externalId);

// Catalogue metric id to the Data API's metric name.
const StringMap& metricNames();

}  // namespace morvi::ga4
