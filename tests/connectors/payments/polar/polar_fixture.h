#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectors/payments/payment_connector_test.h"
#include "connectors/payments/polar/polar_api.h"
#include "connectors/payments/polar/polar_connector.h"

namespace morvi::polar_test {

using namespace morvi::test;

inline constexpr const char* kPolarHost = "api.polar.sh";
inline constexpr const char* kPolarSandbox = "sandbox-api.polar.sh";

class PolarTest : public PaymentConnectorTest {
 protected:
  PolarTest()
      : PaymentConnectorTest("src_polar01", Provider::polar, {{"token", "polar_oat_abc"}}, "prj_polar01",
                             "Acme") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = afternoon()) const {
    return connector.fetch(project("org_1"), queries, at({}, now));
  }

  static FakeReply page(Json items, Json maxPage = 1) {
    return FakeReply::json({{"items", std::move(items)}, {"pagination", {{"max_page", std::move(maxPage)}}}});
  }

  // Every list answers with no items unless a test queues others first.
  static void quietLists() {
    for (const char* path : {"/v1/orders/", "/v1/customers/", "/v1/subscriptions/", "/v1/organizations/"}) {
      fake().replyAlways("GET", kPolarHost, path, page(Json::array()));
    }
  }

  PolarConnector connector;
};

}  // namespace morvi::polar_test
