#pragma once

// Lemon Squeezy: revenue, orders, refunds and top products from a store's orders, new customers,
// and active subscriptions and MRR kept as one point a day. One project per store. Subscription
// prices are read once and kept in the cache ("ls:price:<price id>") for every source.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/engine/connector.h"

namespace morvi {

class LemonSqueezyConnector : public Connector {
 public:
  // A recurring price: its amount in the store currency's minor unit, renewed every `count`
  // intervals of `interval`.
  struct Price {
    double unit = 0;
    std::string interval;
    double count = 1;

    bool operator==(const Price&) const = default;
  };

  struct Prices {
    // Price id → the price, or none when it is no usable recurring price. An id requested beyond
    // the 40 price requests of one call has no place here.
    std::map<std::string, std::optional<Price>> byId;
    // The ids Lemon Squeezy no longer finds (404), left out of this call and asked for again later.
    std::vector<std::string> missing;
  };

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // The prices of the ids, from the cache where it holds them, else from Lemon Squeezy (at most 40
  // requests, ids in text order), keeping what each reply said. A failed request other than a 404
  // throws its MorviError; prices stored before it stay stored.
  static Prices prices(const std::set<std::string>& ids, const std::string& key, Cache* cache,
                       std::stop_token stop = {});
};

}  // namespace morvi
