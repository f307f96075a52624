#pragma once

// One vendor's daily summary sales report of App Store Connect, as the connector keeps it: the
// totals of every app of that day, and the developer name the report carries.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace morvi::appstore {

// The totals of one app on one day. Units and amounts may be negative (refunds).
struct AppDay {
  double d = 0;                     // first-time downloads
  double u = 0;                     // updates
  double n = 0;                     // units
  std::map<std::string, double> p;  // proceeds by upper-case currency code
  std::map<std::string, double> c;  // first-time downloads by upper-case country code

  bool operator==(const AppDay&) const = default;
};

struct DayReport {
  // App key (the parent identifier of in-app rows, else the SKU) → the app's totals.
  std::map<std::string, AppDay> apps;
  std::optional<std::string> developer;

  // What one day's report may hold: a vendor's whole catalogue and every storefront fit well
  // within these, and a report past them would grow the process and the cache without bound.
  static constexpr size_t kMaxApps = 2'000;
  static constexpr size_t kMaxCountries = 300;
  static constexpr size_t kMaxCurrencies = 200;
  // Bytes of the cache's form of one day, at most.
  static constexpr size_t kMaxStored = 1'000'000;

  // The report of a tab-separated report text; empty when the header lacks a needed column. Rows
  // that do not read are skipped, and a figure whose sum would leave a double's range is left as
  // it was. MorviError provider, read as soon as it is known, when the report names more apps,
  // countries or currencies than the bounds above, or would take more than kMaxStored to keep.
  static DayReport parse(std::string_view text);

  // The cache's compact JSON form.
  std::string encode() const;
  // None unless every member but "developer" is present with the right type.
  static std::optional<DayReport> decode(std::string_view text);

  bool operator==(const DayReport&) const = default;
};

}  // namespace morvi::appstore
