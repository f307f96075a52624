#pragma once

// What the steps of one Sentry fetch share: the organisation's address, the token, the project and
// the fetch's times.

#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/http.h"

namespace morvi::sentry {

struct SentryRun {
  std::string orgPath;  // base address + "/api/0/organizations/" + slug
  std::string token;
  std::string projectId;
  double now = 0;
  // 00:00 UTC 89 days before the current UTC day: nothing older is ever asked for.
  double earliest = 0;
  std::stop_token stop;

  // A GET of a path under the organisation, its failures thrown as callRefusable throws them for
  // Sentry.
  HTTPResponse get(const std::string& path, const QueryItems& query) const;
};

// The queries that pass the test, grouped by range: the ranges in the order they first appear,
// each with its queries in batch order.
std::vector<std::pair<std::string, std::vector<const Query*>>> byRange(
    const std::vector<Query>& queries, const std::function<bool(const Query&)>& wanted);

// Answers the crash-free session queries (totals and series) of the batch into `results`, one
// group of requests per range.
void answerCrashFree(const SentryRun& run, const std::vector<Query>& queries,
                     std::map<std::string, QueryResult>& results);

}  // namespace morvi::sentry
