#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectors/ai/anthropic/anthropic_connector.h"
#include "support/connector_test.h"

namespace morvi::anthropic_test {

using namespace morvi::test;

inline constexpr const char* kAnthropicHost = "api.anthropic.com";
inline constexpr const char* kAnthropicUsagePath = "/v1/organizations/usage_report/messages";
inline constexpr const char* kAnthropicCostPath = "/v1/organizations/cost_report";
inline constexpr const char* kAnthropicMePath = "/v1/organizations/me";
inline constexpr const char* kAnthropicWorkspacesPath = "/v1/organizations/workspaces";

// An Anthropic source fetched at noon UTC on day T.
class AnthropicTest : public ConnectorTest {
 protected:
  AnthropicTest()
      : ConnectorTest("src_anthro01", Provider::anthropic, {{"key", "sk-ant-admin01-abc"}}, "prj_anthro01",
                      "Acme Labs") {}

  static std::string stamp(int offset) { return utcCalendar().key(offset) + "T00:00:00Z"; }

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           const std::string& externalId = "org",
                                           double now = utcCalendar().at(0, 12)) const {
    return connector.fetch(project(externalId), queries, context(now));
  }

  // A daily bucket of the reports.
  static Json bucket(const Json& startingAt, Json results) {
    Json out = {{"results", std::move(results)}};
    if (!startingAt.is_null()) out["starting_at"] = startingAt;
    return out;
  }
  static Json page(Json buckets) {
    return {{"data", std::move(buckets)}, {"has_more", false}, {"next_page", nullptr}};
  }

  // Both reports answer with no buckets, unless a test queues more.
  void quietService() {
    fake().replyAlways("GET", kAnthropicHost, kAnthropicUsagePath, FakeReply::json(page(Json::array())));
    fake().replyAlways("GET", kAnthropicHost, kAnthropicCostPath, FakeReply::json(page(Json::array())));
  }

  AnthropicConnector connector;
};

}  // namespace morvi::anthropic_test
