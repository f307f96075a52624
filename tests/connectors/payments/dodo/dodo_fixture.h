#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connectors/payments/dodo/dodo_api.h"
#include "connectors/payments/dodo/dodo_connector.h"
#include "connectors/payments/payment_connector_test.h"
#include "connectors/shared/internet_time.h"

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

  // Dodo Payments' list at `path` holding `items` newest first, paged as Dodo Payments pages: page
  // `page_number` (from 0) of `page_size` items (at most 100, else 10) of those `created_at` at or
  // after `created_at_gte`. A page size above 100 is refused as an invalid parameter, in the form of
  // Dodo Payments' error body (https://docs.dodopayments.com/api-reference/error-codes).
  static void listNewestFirst(const std::string& path, std::vector<Json> items) {
    std::vector<double> created;
    for (const Json& item : items)
      created.push_back(isoTime(item.at("created_at").get<std::string>()).value());
    const auto held = std::make_shared<const std::vector<Json>>(std::move(items));
    fake().replyBy("GET", kDodoLive, path, [held, created](const RecordedRequest& request) {
      const auto asked = parameters(request);
      const auto number = [&](const char* name, size_t otherwise) {
        return asked.contains(name) ? std::stoul(asked.at(name)) : otherwise;
      };
      const size_t size = number("page_size", 10);
      if (size > 100) {
        return FakeReply::json({{"code", "INVALID_REQUEST"}, {"message", "page_size must be at most 100"}},
                               400);
      }
      const double since =
          asked.contains("created_at_gte") ? internetTime(asked.at("created_at_gte")).value() : 0;
      const auto listed =
          static_cast<size_t>(std::ranges::count_if(created, [since](double at) { return at >= since; }));
      Json page = Json::array();
      for (size_t at = number("page_number", 0) * size; at < listed && page.size() < size; ++at)
        page.push_back((*held)[at]);
      return listPage({{"items", std::move(page)}});
    });
  }

  // Every list of the business answers with no items unless a test queues others first.
  static void quietLists() {
    for (const char* path : {"/payments", "/customers", "/subscriptions", "/brands"}) {
      fake().replyAlways("GET", kDodoLive, path, page(Json::array()));
    }
  }

  DodoConnector connector;
};

}  // namespace morvi::dodo_test
