#pragma once

#include <string>
#include <utility>

#include "support/analytics_test_days.h"
#include "support/connector_test.h"

namespace morvi::test {

// An analytics source fetched on the afternoon of day T in Berlin, against the fake provider and a
// real in-memory cache.
class AnalyticsConnectorTest : public ConnectorTest {
 protected:
  using ConnectorTest::ConnectorTest;

  // The context of a fetch at `now` with the source's metadata.
  FetchContext at(StringMap meta = {}, double now = afternoon()) const {
    FetchContext ctx = context(now);
    ctx.source.meta = std::move(meta);
    return ctx;
  }

  TimeZoneGuard zone{kAnalyticsZone};
};

}  // namespace morvi::test
