#pragma once

// What the Search Console connector's steps share: the service's name and addresses.

namespace morvi::searchconsole {

inline constexpr const char* kName = "Search Console";
inline constexpr const char* kSites = "https://www.googleapis.com/webmasters/v3/sites";
inline constexpr const char* kWebReport =
    "https://search.google.com/search-console/performance/search-analytics";

}  // namespace morvi::searchconsole
