/*
 * Gives the YouTube tests their shared ground: the hosts and paths under which fake replies are
 * queued, a connector, and a fetch that runs it against the channel UC1.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "connectors/google/google_connector_test.h"
#include "connectors/google/youtube/youtube_connector.h"

namespace morvi::youtube_test {

using namespace morvi::test;

inline constexpr const char* kApisHost = "www.googleapis.com";
inline constexpr const char* kChannelsPath = "/youtube/v3/channels";
inline constexpr const char* kVideosPath = "/youtube/v3/videos";
inline constexpr const char* kAnalyticsHost = "youtubeanalytics.googleapis.com";
inline constexpr const char* kReportsPath = "/v2/reports";

// The channel UC1 of a YouTube source.
class YouTubeTest : public GoogleConnectorTest {
 protected:
  YouTubeTest() : GoogleConnectorTest(Provider::youtube, "prj_yt") {}

  // Results are looked up by Query::key(), so the tests keep their queries to find the answers
  // again.
  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries) {
    return connector.fetch(project("UC1"), queries, context());
  }

  // Sends no columnHeaders, which the connector does not need to read the rows.
  static FakeReply reportRows(Json rows) {
    return FakeReply::json({{"kind", "youtubeAnalytics#resultTable"}, {"rows", std::move(rows)}});
  }

  YouTubeConnector connector;
};

}  // namespace morvi::youtube_test
