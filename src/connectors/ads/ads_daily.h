#pragma once

// The advertising day model: per-day figures of one ad account, filled from a daily report during
// one fetch and turned into totals with the previous period, daily series and derived rates.
// Every day is a calendar day of the account's time zone; a day key is its "yyyy-MM-dd" text.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/model/metric_unit.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/days.h"
#include "core/support/json_codec.h"

namespace morvi {

struct AdsDaily {
  // A rate derived from two summed metrics: sum of top ÷ sum of bottom × scale, 0 when the bottom
  // does not sum to more than 0.
  struct Ratio {
    std::string top;
    std::string bottom;
    double scale = 1;
  };

  // Day key → metric id → the day's figure. Missing days and metrics count as 0.
  std::map<std::string, std::map<std::string, double>> byDay;

  // Adds the value to the day's metric. A non-finite value, or one whose sum would leave a double's
  // range, changes nothing but still records the day and metric.
  void add(const std::string& day, const std::string& metric, double value);

  // The metric's sum over `days` calendar days from the day of `start`.
  double sum(const std::string& metric, double start, int days, TimeZone tz) const;

  // The answer to a query: a series of one point a day over the query's window ("empty" when every
  // point is 0), or (any other kind) the window's value with the previous window's as `previous`.
  // The currency is kept only for a currency unit. Never fails; a figure that would not be finite
  // is left out.
  QueryResult answer(const Query& query, MetricUnit unit, const std::optional<Ratio>& ratio, double now,
                     TimeZone tz, const std::optional<std::string>& currency,
                     const std::optional<std::string>& note) const;

 private:
  double value(const std::string& metric, const std::optional<Ratio>& ratio, double start, int days,
               TimeZone tz) const;
};

// The click rate and cost per click of the ad networks that report clicks and impressions.
const std::map<std::string, AdsDaily::Ratio>& clickRatios();

// The account's zone from a project's metadata ("timeZone"); the computer's zone when the key is
// missing, empty or names no zone the system knows.
TimeZone adsTimeZone(const StringMap& meta);

// The first and the last day (each its first instant) of the query's range at `now` in tz.
std::pair<double, double> adsWindow(const Query& query, double now, TimeZone tz);

}  // namespace morvi
