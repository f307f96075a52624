#pragma once

// The paid orders of one Polar organization, by day: what the order metrics and the top-products
// list are answered from.

#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/payments/polar/polar_api.h"
#include "connectors/shared/currency_choice.h"
#include "connectors/shared/listing_reach.h"
#include "core/engine/series_math.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/json_codec.h"

namespace morvi::polar {

struct PolarOrders {
  // One product's sales on one day: amounts per currency (never added across currencies) and the
  // number of orders in any currency.
  struct ProductDay {
    std::map<std::string, double> amounts;
    double count = 0;
  };

  AmountMap revenue;
  AmountMap net;  // less Polar's fee and refunds
  DayMap count;
  std::map<std::string, std::map<std::string, ProductDay>> products;  // day, product name
  ListingReach reach{.service = kName, .items = "orders"};            // how far back the orders were read

  // Reads the organization's orders newest first, back to `since` (30 pages at most).
  static PolarOrders read(const polar::Access& access, const std::string& organization, double since,
                          std::stop_token stop);

  // Counts one paid order on its day.
  void add(const Json& order, const std::string& day);

  // The top products of the query's window: order counts for "orders", else the amounts in
  // `currency` only. At most 12 rows, largest first.
  QueryResult topProducts(const Query& query, const std::string& currency, double now) const;
};

}  // namespace morvi::polar
