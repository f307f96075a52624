#pragma once

// What the Cloudflare connector's steps share: the API, its zones and a day of a zone's traffic.

#include <array>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/json_codec.h"

namespace morvi::cloudflare {

inline constexpr const char* kName = "Cloudflare";
inline constexpr const char* kApi = "https://api.cloudflare.com/client/v4";
inline constexpr const char* kDashboard = "https://dash.cloudflare.com/";
inline constexpr size_t kZonesPerPage = 50;

struct ZoneList {
  std::vector<Json> zones;
  bool cut = false;             // the pages stopped short while more were left
  std::optional<double> total;  // the account's zones, when the reply counts them ("total_count")
};

// The zones the token may read, each once, 50 a page, for at most `maxPages` pages (at least 1) and
// none after a page of zones already listed, which ends the list cut; the page count is
// "total_pages", else worked out from "total_count" and "per_page".
ZoneList zones(const std::string& token, int maxPages, const std::stop_token& stop = {});

// One UTC day of a zone's traffic. A figure the reply leaves out or gives in another form is 0.
struct Day {
  double requests = 0;
  double pageviews = 0;
  double cached = 0;  // requests answered from Cloudflare's cache
  double bytes = 0;
  double threats = 0;
  double uniques = 0;  // unique IP addresses of the day
  // Country name → requests, threats and bytes; empty unless the breakdown was asked for.
  std::map<std::string, std::array<double, 3>> countries;

  bool operator==(const Day&) const = default;
};

// One metric's figure over a list of days: a sum, or for "cache_ratio" (and any other id) the
// cached share of the requests in percent, 0 without requests. Figures that cannot be true (a
// negative one, more requests cached than made) give not-a-number; a sum past the largest double
// gives infinity.
double value(std::string_view metric, const std::vector<Day>& days);

}  // namespace morvi::cloudflare
