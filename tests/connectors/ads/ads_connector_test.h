#pragma once

#include <string>
#include <utility>

#include "connectors/ads/ads_calendar.h"
#include "support/connector_test.h"
#include "support/test_environment.h"

namespace morvi::test {

// An advertising source fetched at 15:00 on day T in its account's zone (New York), against the
// fake provider and a real in-memory cache. The computer itself keeps UTC, so a day counted in the
// wrong zone shows.
class AdsConnectorTest : public ConnectorTest {
 protected:
  using ConnectorTest::ConnectorTest;

  // The account's project with that external id and metadata (the zone New York unless given).
  ProjectRecord account(const std::string& externalId, StringMap meta = {{"timeZone", kAdsZone}}) const {
    ProjectRecord record = project(externalId);
    record.meta = std::move(meta);
    return record;
  }

  TimeZoneGuard zone{"UTC"};
};

}  // namespace morvi::test
