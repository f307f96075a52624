#pragma once

#include <map>
#include <string>
#include <vector>

#include "connectors/email/email_connector_test.h"
#include "connectors/email/kit/kit_connector.h"

namespace morvi::kit_test {

using namespace morvi::test;

inline constexpr const char* kKitHost = "api.kit.com";

// A Kit source with the key "kit_key" whose one project is "prj_kit".
class KitTest : public EmailConnectorTest {
 protected:
  KitTest() : EmailConnectorTest("src_kit", Provider::convertkit, {{"key", "kit_key"}}, "prj_kit", "Acme") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = berlinCalendar().at(0, 14)) const {
    return connector.fetch(project("account"), queries, context(now));
  }

  static Json growthReply(double gained, double cancelled, std::optional<double> net = std::nullopt,
                          std::optional<double> subscribers = std::nullopt) {
    Json stats{{"new_subscribers", gained}, {"cancellations", cancelled}};
    if (net) stats["net_new_subscribers"] = *net;
    if (subscribers) stats["subscribers"] = *subscribers;
    return {{"stats", stats}};
  }

  static std::string growthQuery(int first, int last) {
    return "starting=" + berlinCalendar().key(first) + "&ending=" + berlinCalendar().key(last);
  }

  KitConnector connector;
};

}  // namespace morvi::kit_test
