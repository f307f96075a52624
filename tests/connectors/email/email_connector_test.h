#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/analytics_test_days.h"
#include "support/connector_test.h"

namespace morvi::test {

// An email source fetched on the afternoon of day T (2026-05-15) in Berlin, against the fake
// provider and a real in-memory cache.
class EmailConnectorTest : public ConnectorTest {
 protected:
  using ConnectorTest::ConnectorTest;

  // The requests the fake provider saw, as path and query.
  static std::vector<std::string> targets() {
    std::vector<std::string> seen;
    for (const auto& request : fake().requests()) {
      seen.push_back(request.query.empty() ? request.path : request.path + "?" + request.query);
    }
    return seen;
  }

  TimeZoneGuard zone{kAnalyticsZone};
};

}  // namespace morvi::test
