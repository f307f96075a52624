#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectors/payments/payment_connector_test.h"
#include "connectors/payments/stripe/stripe_api.h"
#include "connectors/payments/stripe/stripe_connector.h"

namespace morvi::stripe_test {

using namespace morvi::test;

inline constexpr const char* kStripeHost = "api.stripe.com";

class StripeTest : public PaymentConnectorTest {
 protected:
  StripeTest()
      : PaymentConnectorTest("src_stripe01", Provider::stripe, {{"key", "rk_live_abc"}}, "prj_stripe01",
                             "Acme Ltd") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries, double now = afternoon(),
                                           StringMap meta = {}) const {
    return connector.fetch(project("account"), queries, at(std::move(meta), now));
  }

  // One page of a Stripe list.
  static FakeReply page(Json items, bool hasMore = false) {
    return FakeReply::json({{"object", "list"}, {"data", std::move(items)}, {"has_more", hasMore}});
  }

  // The items of one page of a list that goes on, their ids made that page's own: a list that
  // pages as asked brings new items, and a new last id to page on from, on every page.
  static Json ownIds(Json items, int page) {
    for (size_t i = 0; i < items.size(); ++i) {
      items[i]["id"] =
          items[i].value("id", std::string("obj")) + "_" + std::to_string(page) + "_" + std::to_string(i);
    }
    return items;
  }

  // Every page of the list at `path` holds `items` (under ids of its own) and says more follow.
  static void endlessList(const std::string& path, const Json& items) {
    fake().replyEachPage("GET", kStripeHost, path,
                         [items](int answered) { return page(ownIds(items, answered), true); });
  }

  // Every list of the account answers with this page unless a test queues others first.
  static void everyList(const Json& items = Json::array()) {
    for (const char* path : {"/v1/balance_transactions", "/v1/customers", "/v1/subscriptions"}) {
      fake().replyAlways("GET", kStripeHost, path, page(items));
    }
  }

  StripeConnector connector;
};

}  // namespace morvi::stripe_test
