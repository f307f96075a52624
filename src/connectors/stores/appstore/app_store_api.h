#pragma once

// App Store Connect as the connector reads it: addresses, the service's name in messages, the
// request headers, the error of an unsuccessful reply, the daily sales reports and the SKU of an
// app.

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/stores/appstore/app_store_day_report.h"
#include "core/engine/connector.h"
#include "core/model/morvi_error.h"
#include "core/support/http_response.h"
#include "core/support/json_codec.h"

namespace morvi::appstore {

inline constexpr const char* kName = "App Store Connect";
inline constexpr const char* kHost = "api.appstoreconnect.apple.com";
inline constexpr const char* kBase = "https://api.appstoreconnect.apple.com";
inline constexpr const char* kWebsite = "https://appstoreconnect.apple.com";
inline constexpr const char* kAllApps = "all";

// Downloaded per call at most, newest first, and at once at most.
inline constexpr size_t kMaxDownloads = 60;
inline constexpr size_t kDownloadWidth = 6;
// The listing reads at most this many pages.
inline constexpr int kMaxAppPages = 5;

// The reports of the days asked for that are known, and the days left for a later call.
struct Reports {
  std::map<std::string, DayReport> byDay;
  std::set<std::string> waiting;
};

// The bearer header of a signed token.
StringMap headers(const std::string& token);

// The error an unsuccessful reply stands for; `reading` names what was being read.
MorviError failure(const HTTPResponse& response, const std::string& reading);
// The reply's JSON object; the failure of an unsuccessful reply.
Json replyObject(const HTTPResponse& response, const std::string& reading);

// The day's report, none when the service has none (404).
std::optional<DayReport> report(const std::string& day, const std::string& vendor, const std::string& token,
                                std::stop_token stop = {});
// The days' reports from the cache, downloading at most 60 missing days (6 at a time, newest
// first) and storing each downloaded report, and an empty report for a day before
// `settledBefore` that has none. The first failed download ends the call with its error.
Reports reports(const std::vector<std::string>& days, const std::string& vendor, const std::string& token,
                Cache& cache, const std::string& settledBefore, std::stop_token stop = {});

// The SKU of an app: from the project's meta, else the cache, else the service (then cached).
std::string sku(const ProjectRecord& project, const std::string& token, Cache& cache,
                std::stop_token stop = {});

}  // namespace morvi::appstore
