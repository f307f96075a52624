#pragma once

#include <string>
#include <utility>

#include "connectors/revenue/lemonsqueezy/lemonsqueezy_api.h"
#include "connectors/revenue/lemonsqueezy/lemonsqueezy_connector.h"
#include "connectors/revenue/revenue_connector_test.h"

namespace morvi::lemonsqueezy_test {

using namespace morvi::test;

inline constexpr const char* kLemonHost = "api.lemonsqueezy.com";

class LemonSqueezyTest : public RevenueConnectorTest {
 protected:
  LemonSqueezyTest()
      : RevenueConnectorTest("src-ls", Provider::lemonsqueezy, {{"key", "ls-key"}}, "prj_ls") {}

  // A JSON:API listing page: records of {id, attributes}, and the stated last page when given.
  static FakeReply listing(const std::vector<std::pair<std::string, Json>>& records,
                           std::optional<Json> lastPage = std::nullopt) {
    Json data = Json::array();
    for (const auto& [id, attributes] : records) data.push_back({{"id", id}, {"attributes", attributes}});
    Json body{{"data", std::move(data)}};
    if (lastPage) body["meta"] = {{"page", {{"lastPage", *lastPage}}}};
    return FakeReply::json(body);
  }

  static FakeReply price(Json attributes) {
    return FakeReply::json({{"data", {{"id", "1"}, {"attributes", std::move(attributes)}}}});
  }

  LemonSqueezyConnector connector;
};

}  // namespace morvi::lemonsqueezy_test
