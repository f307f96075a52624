#pragma once

// What the stages of one Google Play fetch share: the account, the app, the time and the results
// written so far. Each stage answers its own queries and writes them into the results.

#include <map>
#include <string>
#include <vector>

#include "connectors/stores/googleplay/google_play_connector.h"
#include "core/support/days.h"

namespace morvi::GooglePlayStages {

struct Fetch {
  const GooglePlayConnector::ServiceAccount& account;
  const std::string& package;
  const FetchContext& ctx;
  TimeZone zone;
  double today;  // the first instant of the local day of ctx.now
  std::map<std::string, QueryResult>& results;
};

// Reads the review list once for all review queries. A refusal or a provider error marks them
// with the permission message; other failures end the fetch.
void reviews(const std::vector<Query>& queries, const Fetch& fetch);

// Reads the install months once for all install queries. Without a bucket, or when the bucket
// refuses or fails, they are marked failed; other failures end the fetch.
void installs(const std::vector<Query>& queries, const Fetch& fetch);

// The first day the queries need, counting the window before each one's own (today without
// queries), and the day after today, as day keys.
std::pair<std::string, std::string> span(const std::vector<Query>& queries, const Fetch& fetch);

// The greatest key of a map of days; none when it is empty.
template <typename Map>
std::optional<std::string> latestDay(const Map& byDay) {
  if (byDay.empty()) return std::nullopt;
  return byDay.rbegin()->first;
}

}  // namespace morvi::GooglePlayStages
