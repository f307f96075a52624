#pragma once

#include <map>
#include <string>
#include <vector>

#include "connectors/email/beehiiv/beehiiv_api.h"
#include "connectors/email/beehiiv/beehiiv_connector.h"
#include "connectors/email/beehiiv/beehiiv_ledger.h"
#include "connectors/email/email_connector_test.h"
#include "connectors/email/email_history.h"

namespace morvi::beehiiv_test {

using namespace morvi::test;

inline constexpr const char* kBeehiivHost = "api.beehiiv.com";
inline constexpr const char* kPublicationsPath = "/v2/publications";
inline constexpr const char* kSubscriptionsPath = "/v2/publications/pub_1/subscriptions";
inline constexpr const char* kPostsPath = "/v2/publications/pub_1/posts";

// A Beehiiv source with the key "bh_key" and the project "prj_bh" for the publication "pub_1".
class BeehiivTest : public EmailConnectorTest {
 protected:
  BeehiivTest() : EmailConnectorTest("src_bh", Provider::beehiiv, {{"key", "bh_key"}}, "prj_bh", "Acme") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = berlinCalendar().at(0, 14)) const {
    return connector.fetch(project("pub_1"), queries, context(now));
  }

  // A page of subscriptions created at noon of the days T + offset, newest first.
  static Json subscriptions(const std::vector<int>& offsets, std::optional<std::string> next) {
    Json data = Json::array();
    for (int offset : offsets) data.push_back({{"created", berlinCalendar().day(offset) + 12 * 3600}});
    Json reply{{"data", data}};
    reply["pagination"] = next ? Json{{"has_more", true}, {"next_cursor", *next}} : Json{{"has_more", false}};
    return reply;
  }

  std::vector<std::string> cursors() const {
    std::vector<std::string> seen;
    for (const auto& request : sentTo(kSubscriptionsPath)) {
      const size_t at = request.query.find("cursor=");
      seen.push_back(at == std::string::npos ? "" : request.query.substr(at + 7));
    }
    return seen;
  }

  Json ledger() const { return EmailKit::loadJSON(*cache, "beehiiv:subs:prj_bh").value_or(Json()); }

  beehiiv::NewSubscriptions pass(int earliest, double now = berlinCalendar().at(0, 14)) const {
    return beehiiv::newSubscriptions("pub_1", "bh_key", project("pub_1"), berlinCalendar().day(earliest),
                                     context(now));
  }

  BeehiivConnector connector;
};

}  // namespace morvi::beehiiv_test
