#pragma once

#include <map>
#include <memory>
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

  // Polar's list at `path` holding `items` newest first, paged as Polar pages: page `page` (from 1) of
  // `limit` items (1 to 100, else 10), newest first as `sorting=-created_at` asks and oldest first
  // for `created_at`, with the last page's number under `pagination.max_page`. A limit out of range
  // is refused with Polar's validation error (https://docs.polar.sh/api-reference/orders/list, 422).
  static void listNewestFirst(const std::string& path, std::vector<Json> items) {
    const auto held = std::make_shared<const std::vector<Json>>(std::move(items));
    fake().replyBy("GET", kPolarHost, path, [held](const RecordedRequest& request) {
      const auto asked = parameters(request);
      const size_t limit = asked.contains("limit") ? std::stoul(asked.at("limit")) : 10;
      if (limit < 1 || limit > 100) {
        return FakeReply::json({{"detail",
                                 {{{"type", "less_than_equal"},
                                   {"loc", {"query", "limit"}},
                                   {"msg", "Input should be less than or equal to 100"},
                                   {"input", asked.at("limit")}}}}},
                               422);
      }
      const bool oldestFirst = asked.contains("sorting") && asked.at("sorting") == "created_at";
      const size_t number = asked.contains("page") ? std::stoul(asked.at("page")) : 1;
      Json listed = Json::array();
      for (size_t at = (number - 1) * limit; at < held->size() && listed.size() < limit; ++at)
        listed.push_back((*held)[oldestFirst ? held->size() - 1 - at : at]);
      return listPage({{"items", std::move(listed)},
                       {"pagination",
                        {{"total_count", held->size()}, {"max_page", (held->size() + limit - 1) / limit}}}});
    });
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
