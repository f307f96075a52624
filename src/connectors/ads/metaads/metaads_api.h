#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/ads/ads_daily.h"
#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi::metaads {

constexpr const char* kGraph = "https://graph.facebook.com";
constexpr const char* kVersion = "/v27.0";
constexpr const char* kAdsManager = "https://adsmanager.facebook.com";

// One paged insights read: the wait Meta's headers asked for (0 when none), whether every page was
// read, and whether a page held more rows than asked for (its first ones were taken, and the read
// ended there).
struct Insights {
  double wait = 0;
  bool complete = true;
  bool overfull = false;
};

// What the usage headers of one reply say: the highest usage percentage and the seconds to wait.
struct Throttle {
  double percent = 0;
  double wait = 0;
};

const std::map<std::string, AdsDaily::Ratio>& ratios();
// Graph error codes that mean throttling.
const std::set<int64_t>& throttleCodes();

// GET of a Graph path (no leading "/"; ids in it already encoded) with the items and then the
// token. Returns a 2xx reply; throws the mapped MorviError for any other status.
HTTPResponse get(const std::string& path, const std::string& token, const QueryItems& query,
                 const std::stop_token& stop = {});
// The longest pause Meta's usage headers are taken to ask for, as the engine bounds any wait.
constexpr double kLongestWait = 86400;

constexpr int kInsightsPages = 4;

// The "insights" edge of a Graph object, at most `pages` pages, handing each row to `each` as its
// page arrives; it stops early when Meta asks to wait, or at a page with more rows than the query's
// "limit" (or the Graph API's default page of 25).
Insights insights(const std::string& path, const std::string& token, const QueryItems& query,
                  const std::function<void(const Json& row)>& each, const std::stop_token& stop = {},
                  int pages = kInsightsPages);
// The cursor of the page after this reply, when its "paging" says there is one.
std::optional<std::string> nextCursor(const Json& body);
// The wait is at most kLongestWait.
Throttle throttle(const StringMap& headers);
// {"since":"yyyy-MM-dd","until":"yyyy-MM-dd"} of the two days in tz.
std::string timeRange(double first, double last, TimeZone tz);
// Purchases plus leads of one insights row, each by the first action type of its preference list
// that the row holds.
double conversions(const Json& row);
// The catalogue entry of the connector, which the fetch also reads.
const ProviderInfo& catalogue();

}  // namespace morvi::metaads
