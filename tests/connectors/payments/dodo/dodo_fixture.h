#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectors/payments/dodo/dodo_api.h"
#include "connectors/payments/dodo/dodo_connector.h"
#include "connectors/payments/payment_connector_test.h"

namespace morvi::dodo_test {

using namespace morvi::test;

inline constexpr const char* kDodoLive = "live.dodopayments.com";
inline constexpr const char* kDodoTest = "test.dodopayments.com";

class DodoTest : public PaymentConnectorTest {
 protected:
  DodoTest()
      : PaymentConnectorTest("src_dodo01", Provider::dodo, {{"key", "dodo_live_key"}}, "prj_dodo01", "Acme") {
  }

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           const std::string& externalId = "all",
                                           double now = afternoon()) const {
    return connector.fetch(project(externalId), queries, at({}, now));
  }

  static FakeReply page(Json items) { return FakeReply::json({{"items", std::move(items)}}); }

  // Every list of the business answers with no items unless a test queues others first.
  static void quietLists() {
    for (const char* path : {"/payments", "/customers", "/subscriptions", "/brands"}) {
      fake().replyAlways("GET", kDodoLive, path, page(Json::array()));
    }
  }

  DodoConnector connector;
};

}  // namespace morvi::dodo_test
