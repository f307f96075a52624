#pragma once

// Paddle Billing: revenue, earnings, transactions and top products from completed transactions
// (kept in a day ledger in the cache, "paddle:ledger:<project id>"), refunds and new customers read
// afresh at every fetch, and active subscriptions and MRR kept as one point a day. One project, the
// account; a live or sandbox key, the environment kept as the source's meta "env".

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connectors/revenue/day_flow.h"
#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

class PaddleConnector : public Connector {
 public:
  // Gets one page's records; returns false to stop the walk.
  using PageHandler = std::function<bool(const std::vector<std::reference_wrapper<const Json>>& records)>;

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // Reads a cursor-paged list (base + path, the caller's query, "after" = the cursor from the second
  // page on), at most maxPages requests (at least 1), handing each page's records to `each`. True
  // when it stopped while Paddle still had records to give: at the page cap with more announced, or
  // without a cursor for the next page. Throws the request's MorviError.
  static bool walk(const std::string& path, const std::string& base, const std::string& key,
                   const QueryItems& query, int maxPages, const PageHandler& each, std::stop_token stop = {});

  // The completed transactions billed from `since` on, as day flows of the computer's zone, and
  // whether the listing stopped at its cap of 3,000.
  static std::pair<DayFlows, bool> transactions(double since, const std::string& base, const std::string& key,
                                                std::stop_token stop = {});

  // The project's day ledger brought up to date: the stored settled days that still fit the
  // batch, joined with the transactions listed after them. Stored back only from a complete listing.
  static std::pair<DayFlows, bool> flows(const ProjectRecord& project, double earliest,
                                         const std::string& base, const std::string& key,
                                         const FetchContext& ctx);
};

}  // namespace morvi
