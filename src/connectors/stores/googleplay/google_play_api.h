#pragma once

// Google Play's services as the connector reads them: the hosts and the names they go by in
// messages, the authorised request, the app list, the vitals metric sets, the monthly install
// report files, and the stages one fetch is answered in.

#include <cstddef>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connectors/stores/googleplay/google_play_token.h"
#include "core/engine/connector.h"
#include "core/support/days.h"
#include "core/support/http.h"

namespace morvi::googleplay {

inline constexpr const char* kName = "Google Play";
inline constexpr const char* kReporting = "https://playdeveloperreporting.googleapis.com";
inline constexpr const char* kPublisher = "https://androidpublisher.googleapis.com";
inline constexpr const char* kStorage = "https://storage.googleapis.com";
inline constexpr const char* kConsole = "https://play.google.com/console";

// Pages read at most by the app search, a metric-set query and the review list.
inline constexpr int kMaxPages = 5;
// Install report months read at most per call.
inline constexpr int kMaxMonths = 12;

// One row of a metric set: its day, its first dimension's value and its metrics by API name.
struct VitalsRow {
  std::string day;
  std::string label;
  std::map<std::string, double> values;
};

// Day key → country code ("Unknown" for none) → installs.
using InstallMap = std::map<std::string, std::map<std::string, double>>;

// The source's service account; MorviError auth "The Google Play key is missing." without a key.
ServiceAccount sourceAccount(const FetchContext& ctx);

// An authorised request; the reply of a 2xx status, else the mapped MorviError ("Google Play"),
// after which a refused token is forgotten.
HTTPResponse call(const ServiceAccount& account, const std::string& method, const std::string& url,
                  QueryItems query, std::optional<Json> json, std::stop_token stop = {});
// The apps the account sees, as (package, name), at most five pages of 1000, and whether the
// listing ended cut while Google had more.
struct Apps {
  std::vector<std::pair<std::string, std::string>> named;
  bool cut = false;
};
Apps apps(const ServiceAccount& account, std::stop_token stop = {});
// The package names of a connect form's text, split at commas, blanks, line feeds and semicolons.
std::vector<std::string> packages(std::string_view text);

// The reporting API's date object of a day key; its day key, none unless year, month and day
// are whole-number-sized and the year is positive.
Json civil(std::string_view day);
std::optional<std::string> dayString(const Json* object);
// The daily rows of one metric set from `from` up to `to` (excluded), capped at the newest day
// the API has finished.
std::vector<VitalsRow> vitals(const std::string& set, const std::string& package,
                              const ServiceAccount& account, const std::vector<std::string>& metrics,
                              const std::vector<std::string>& dimensions, const std::string& from,
                              const std::string& to, std::stop_token stop = {});

// The bare bucket name of what was pasted ("gs://bucket/path" gives "bucket").
std::string bucketName(std::string_view text);
// The media download address of an object of a bucket.
std::string objectURL(const std::string& bucket, const std::string& object);
// The installs of every month from the month of `from` to the month of `today`, at most 12;
// settled months come from the cache once stored.
InstallMap installs(const std::string& package, const std::string& bucket, const ServiceAccount& account,
                    const std::string& from, const std::string& today, Cache& cache,
                    std::stop_token stop = {});
InstallMap parseInstalls(std::string_view text);

// What the stages of one fetch share: the account, the app, the time and the results written so
// far. Each stage answers its own queries and writes them into the results.
struct Fetch {
  const ServiceAccount& account;
  const std::string& package;
  const FetchContext& ctx;
  TimeZone zone;
  double today;  // the first instant of the local day of ctx.now
  std::map<std::string, QueryResult>& results;
};

// Reads the review list once for all review queries. A refusal or a provider error marks them
// with the permission message; other failures end the fetch.
void reviewStage(const std::vector<Query>& queries, const Fetch& fetch);

// Reads the install months once for all install queries. Without a bucket, or when the bucket
// refuses or fails, they are marked failed; other failures end the fetch.
void installStage(const std::vector<Query>& queries, const Fetch& fetch);

// The first day the queries need, counting the window before each one's own (today without
// queries), and the day after today, as day keys.
std::pair<std::string, std::string> span(const std::vector<Query>& queries, const Fetch& fetch);

// The greatest key of a map of days; none when it is empty.
template <typename Map>
std::optional<std::string> latestDay(const Map& byDay) {
  if (byDay.empty()) return std::nullopt;
  return byDay.rbegin()->first;
}

}  // namespace morvi::googleplay
