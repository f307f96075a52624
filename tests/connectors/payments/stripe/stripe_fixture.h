#pragma once

#include <cstddef>
#include <map>
#include <memory>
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

  // Stripe's list at `path` holding `items` newest first, as Stripe lists them, paged as Stripe pages:
  // up to `limit` (1 to 100, else 10) items after the one `starting_after` names, of those `created`
  // at or after `created[gte]`, saying `has_more` while more follow. A parameter it does not know,
  // a limit out of range or a cursor naming no item is refused with Stripe's error object
  // (https://docs.stripe.com/api/errors).
  static void listNewestFirst(const std::string& path, std::vector<Json> items) {
    std::map<std::string, size_t> positions;
    for (size_t at = 0; at < items.size(); ++at) positions[items[at].at("id").get<std::string>()] = at;
    const auto held = std::make_shared<const std::vector<Json>>(std::move(items));
    fake().replyBy("GET", kStripeHost, path, [held, positions, path](const RecordedRequest& request) {
      size_t limit = 10;
      double since = 0;
      auto next = held->begin();
      for (const auto& [name, value] : parameters(request)) {
        if (name == "limit") {
          limit = std::stoul(value);
          if (limit < 1 || limit > 100) {
            return refusal(400, "parameter_invalid_integer",
                           "This value must be less than or equal to 100 (it currently is '" + value + "').",
                           name);
          }
        } else if (name == "created[gte]") {
          since = std::stod(value);
        } else if (name == "starting_after") {
          const auto named = positions.find(value);
          if (named == positions.end())
            return refusal(404, "resource_missing", "No such object: '" + value + "'", name);
          next = held->begin() + static_cast<std::ptrdiff_t>(named->second) + 1;
        } else {
          return refusal(400, "parameter_unknown", "Received unknown parameter: " + name, name);
        }
      }
      const auto listed = [since](const Json& item) { return item.at("created").get<double>() >= since; };
      Json data = Json::array();
      for (; next != held->end() && listed(*next) && data.size() < limit; ++next) data.push_back(*next);
      return listPage({{"object", "list"},
                       {"url", path},
                       {"has_more", next != held->end() && listed(*next)},
                       {"data", std::move(data)}});
    });
  }

  // Stripe's error object for a request it refuses.
  static FakeReply refusal(int status, const std::string& code, const std::string& message,
                           const std::string& param) {
    return FakeReply::json(
        {{"error",
          {{"code", code}, {"message", message}, {"param", param}, {"type", "invalid_request_error"}}}},
        status);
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
