#pragma once

// One calendar day of a revenue source's records: money per metric and currency, counts per
// metric and sales per product. A connector fills one DayFlow per local day key ("yyyy-MM-dd" in
// the computer's zone) while it reads a platform's listings; the flow answers work from the map.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/json_codec.h"

namespace morvi {

struct ProductDay {
  std::map<std::string, double> amount;  // currency code → money taken for the product
  double n = 0;                          // sales of the product

  bool operator==(const ProductDay&) const = default;
};

struct DayFlow {
  std::map<std::string, std::map<std::string, double>> money;  // metric id → currency → amount
  std::map<std::string, double> counts;                        // metric id → events
  std::map<std::string, ProductDay> products;                  // product name → its sales

  // Adds the amount (major units) to the metric's entry of the currency, from 0. An amount that is
  // not finite, or a sum that would leave a double's range, changes nothing: a stored day never
  // holds a figure that cannot be written back.
  void add(const std::string& metric, const std::string& currency, double amount);
  // One more event of the metric.
  void count(const std::string& metric);
  // One more sale of the product, with its amount in the currency (a sale of 0 is still a sale).
  void sold(const std::string& product, const std::string& currency, double amount);

  // {"money": {...}, "counts": {...}, "products": {name: {"amount": {...}, "n": n}}}, every key
  // always present.
  Json toJson() const;
  // Strict about the keys above and their types, lenient about others; none otherwise.
  static std::optional<DayFlow> fromJson(const Json& json);

  bool operator==(const DayFlow&) const = default;
};

// Day key → that day's flow.
using DayFlows = std::map<std::string, DayFlow>;

// The metrics whose daily figures are counts rather than money.
bool isCountedMetric(std::string_view metric);

}  // namespace morvi
