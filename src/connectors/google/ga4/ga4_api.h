#pragma once

// What the Google Analytics connector's steps share: the services' addresses.

#include <string>

namespace morvi::GA4API {

inline constexpr const char* kAdminBase = "https://analyticsadmin.googleapis.com/v1beta";
inline constexpr const char* kDataBase = "https://analyticsdata.googleapis.com/v1beta";
inline constexpr const char* kWebBase = "https://analytics.google.com";

// "<base>/properties/<id>" with the property id percent-encoded, so a stored id can only ever
// name one property.
std::string property(const char* base, const std::string& externalId);

}  // namespace morvi::GA4API
