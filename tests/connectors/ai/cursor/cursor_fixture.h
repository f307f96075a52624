#pragma once

#include <map>
#include <string>
#include <vector>

#include "connectors/ai/cursor/cursor_connector.h"
#include "support/connector_test.h"

namespace morvi::cursor_test {

using namespace morvi::test;

inline constexpr const char* kCursorHost = "api.cursor.com";

// A Cursor source fetched at noon UTC on day T.
class CursorTest : public ConnectorTest {
 protected:
  CursorTest() : ConnectorTest("src_cursor01", Provider::cursor, {{"key", "crsr_key"}}, "prj_team") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = utcCalendar().at(0, 12)) const {
    return connector.fetch(ProjectRecord{}, queries, context(now));
  }

  // Every daily-usage and spend request answers with nothing, unless a test queues more.
  void quietService() {
    fake().replyAlways("POST", kCursorHost, "/teams/daily-usage-data",
                       FakeReply::json({{"data", Json::array()}}));
    fake().replyAlways("POST", kCursorHost, "/teams/spend",
                       FakeReply::json({{"teamMemberSpend", Json::array()}}));
  }

  CursorConnector connector;
};

}  // namespace morvi::cursor_test
