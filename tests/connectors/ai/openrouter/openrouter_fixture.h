#pragma once

#include <map>
#include <string>
#include <vector>

#include "connectors/ai/openrouter/openrouter_connector.h"
#include "support/connector_test.h"

namespace morvi::openrouter_test {

using namespace morvi::test;

inline constexpr const char* kOpenRouterHost = "openrouter.ai";
inline constexpr const char* kActivityBook = "openrouter:src_router01:activity";

// An OpenRouter source fetched at noon UTC on day T, with a management key or a normal one.
class OpenRouterTest : public ConnectorTest {
 protected:
  OpenRouterTest()
      : ConnectorTest("src_router01", Provider::openrouter, {{"key", "sk-or-v1-abc"}}, "prj_router") {}

  FetchContext context(bool management, double now = utcCalendar().at(0, 12)) const {
    FetchContext ctx = ConnectorTest::context(now);
    ctx.source.meta = {{"management", management ? "1" : "0"}};
    return ctx;
  }

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries, bool management = true,
                                           double now = utcCalendar().at(0, 12)) const {
    return connector.fetch(ProjectRecord{}, queries, context(management, now));
  }

  DayBook storedBook() const { return DayBook::load(*cache, kActivityBook); }

  OpenRouterConnector connector;
};

}  // namespace morvi::openrouter_test
