#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/analytics_test_days.h"
#include "support/connector_test.h"

namespace morvi::test {

// The raw value a request gave its query parameter `name`, for fakes that answer what was asked;
// "" when it gave none.
inline std::string queryValue(const RecordedRequest& request, std::string_view name) {
  for (size_t start = 0; start < request.query.size();) {
    const size_t end = std::min(request.query.find('&', start), request.query.size());
    const std::string_view pair = std::string_view(request.query).substr(start, end - start);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    start = end + 1;
  }
  return {};
}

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
