#pragma once

#include <string>
#include <utility>

#include "connectors/google/ga4/ga4_connector.h"
#include "connectors/google/google_connector_test.h"

namespace morvi::ga4_test {

using namespace morvi::test;

inline constexpr const char* kAdminHost = "analyticsadmin.googleapis.com";
inline constexpr const char* kDataHost = "analyticsdata.googleapis.com";
inline constexpr const char* kSummariesPath = "/v1beta/accountSummaries";

inline std::string streamsPath(const std::string& property) {
  return "/v1beta/properties/" + property + "/dataStreams";
}

// Google Analytics (or, with the flag, Firebase) property 123456.
class GA4Test : public GoogleConnectorTest {
 protected:
  explicit GA4Test(bool firebase = false)
      : GoogleConnectorTest(firebase ? Provider::firebase : Provider::ga4, "prj_ga4"), connector(firebase) {}

  static Json property(const std::string& number, const Json& name = nullptr) {
    Json summary{{"property", "properties/" + number}};
    if (!name.is_null()) summary["displayName"] = name;
    return summary;
  }
  static Json account(const Json& name, Json properties) {
    Json summary{{"account", "accounts/1"}, {"propertySummaries", std::move(properties)}};
    if (!name.is_null()) summary["displayName"] = name;
    return summary;
  }
  static Json summaries(Json accounts, const std::string& nextPageToken = "") {
    Json reply{{"accountSummaries", std::move(accounts)}};
    if (!nextPageToken.empty()) reply["nextPageToken"] = nextPageToken;
    return reply;
  }
  static Json webStream(const std::string& uri) {
    return {{"type", "WEB_DATA_STREAM"}, {"webStreamData", {{"defaultUri", uri}}}};
  }
  static Json appStream(const std::string& type, const Json& name = nullptr) {
    Json stream{{"type", type}};
    if (!name.is_null()) stream["displayName"] = name;
    return stream;
  }
  static FakeReply streams(Json list) { return FakeReply::json({{"dataStreams", std::move(list)}}); }

  GA4Connector connector;
};

class FirebaseTest : public GA4Test {
 protected:
  FirebaseTest() : GA4Test(true) {}
};

}  // namespace morvi::ga4_test
