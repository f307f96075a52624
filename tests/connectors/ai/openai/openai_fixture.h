#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectors/ai/openai/openai_connector.h"
#include "core/support/numbers.h"
#include "support/connector_test.h"

namespace morvi::openai_test {

using namespace morvi::test;

inline constexpr const char* kOpenAIHost = "api.openai.com";
inline constexpr const char* kOpenAIUsagePath = "/v1/organization/usage/completions";
inline constexpr const char* kOpenAICostsPath = "/v1/organization/costs";
inline constexpr const char* kOpenAIProjectsPath = "/v1/organization/projects";

// An OpenAI source fetched at noon UTC on day T.
class OpenAITest : public ConnectorTest {
 protected:
  OpenAITest()
      : ConnectorTest("src_openai01", Provider::openai, {{"key", "sk-admin-abc"}}, "prj_openai01",
                      "OpenAI organisation") {}

  static std::string seconds(int offset) {
    return std::to_string(Numbers::toInt64(utcCalendar().day(offset)).value());
  }

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = utcCalendar().at(0, 12),
                                           const std::string& externalId = "org") const {
    return connector.fetch(project(externalId), queries, context(now));
  }

  // A daily bucket of the reports.
  static Json bucket(const Json& startTime, Json results) {
    return {{"object", "bucket"}, {"start_time", startTime}, {"results", std::move(results)}};
  }
  static Json page(Json buckets) {
    return {{"object", "page"}, {"data", std::move(buckets)}, {"has_more", false}};
  }

  // Both reports answer with no buckets, unless a test queues more.
  void quietService() {
    fake().replyAlways("GET", kOpenAIHost, kOpenAIUsagePath, FakeReply::json(page(Json::array())));
    fake().replyAlways("GET", kOpenAIHost, kOpenAICostsPath, FakeReply::json(page(Json::array())));
  }

  OpenAIConnector connector;
};

}  // namespace morvi::openai_test
