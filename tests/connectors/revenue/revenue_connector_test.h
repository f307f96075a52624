#pragma once

#include <string>
#include <utility>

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

  TimeZoneGuard zone{kAnalyticsZone};
};

}  // namespace morvi::test
