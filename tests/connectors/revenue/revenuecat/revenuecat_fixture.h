#pragma once

#include "connectors/revenue/revenue_connector_test.h"
#include "connectors/revenue/revenuecat/revenuecat_api.h"
#include "connectors/revenue/revenuecat/revenuecat_connector.h"

namespace morvi::revenuecat_test {

using namespace morvi::test;

inline constexpr const char* kRevenueCatHost = "api.revenuecat.com";

class RevenueCatTest : public RevenueConnectorTest {
 protected:
  RevenueCatTest() : RevenueConnectorTest("src-rc", Provider::revenuecat, {{"key", "sk_rc"}}, "prj_rc") {}

  static FakeReply projectsPage(Json items, bool more = false) {
    Json body{{"items", std::move(items)}};
    if (more) body["next_page"] = "/v2/projects?starting_after=x";
    return FakeReply::json(body);
  }

  RevenueCatConnector connector;
};

}  // namespace morvi::revenuecat_test
