#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/analytics_test_days.h"
#include "support/connector_test.h"

namespace morvi::test {

// A revenue source fetched on the afternoon of day T in Berlin (the computer's zone, in which the
// revenue connectors count their days), against the fake provider and a real in-memory cache.
class RevenueConnectorTest : public ConnectorTest {
 protected:
  using ConnectorTest::ConnectorTest;

  // The context of a fetch at `now` with the source's metadata.
  FetchContext at(double now = afternoon(), StringMap meta = {}) const {
    FetchContext ctx = context(now);
    ctx.source.meta = std::move(meta);
    return ctx;
  }

  // The instant of the `k`-th newest (0: the newest) of the items of a business that makes
  // `perDay` of them every morning, the same each day, up to day T + `lastDay`: the order in which
  // a listing that comes newest first hands them over.
  static double newestFirst(int k, int perDay, int lastDay = 0) {
    const int slot = perDay - 1 - k % perDay;
    return localDay(lastDay - k / perDay) + 60 + slot * (12 * 3600.0 / perDay);
  }

  // A chart of the same `value` every day from day T + `from` to day T.
  static std::vector<Point> flat(int from, double value) {
    std::vector<Point> points;
    for (int d = from; d <= 0; ++d) points.push_back({localDay(d), value});
    return points;
  }

  TimeZoneGuard zone{kAnalyticsZone};
};

}  // namespace morvi::test
