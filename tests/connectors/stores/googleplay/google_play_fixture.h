#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connectors/stores/googleplay/google_play_api.h"
#include "connectors/stores/googleplay/google_play_connector.h"
#include "connectors/stores/store_test_days.h"
#include "support/connector_test.h"
#include "support/test_environment.h"
#include "support/test_keys.h"

namespace morvi::googleplay_test {

using namespace morvi::test;

inline constexpr const char* kTokenHost = "oauth2.googleapis.com";
inline constexpr const char* kReportingHost = "playdeveloperreporting.googleapis.com";
inline constexpr const char* kPublisherHost = "androidpublisher.googleapis.com";
inline constexpr const char* kStorageHost = "storage.googleapis.com";
inline constexpr const char* kAppSearchPath = "/v1beta1/apps:search";
inline constexpr const char* kPackage = "com.example.app";
inline constexpr const char* kClientEmail = "reader@project.iam.gserviceaccount.com";

// A service account's key file with the test process's RSA key.
inline Json keyFile(const std::string& keyId = "kid-1") {
  Json file = {{"type", "service_account"},
               {"project_id", "project"},
               {"private_key", rsaKey().pkcs8Pem()},
               {"client_email", kClientEmail},
               {"client_id", "1"}};
  if (!keyId.empty()) file["private_key_id"] = keyId;
  return file;
}

// A Google Play source of the app com.example.app, fetched in Berlin on day T (see storeDay). The
// token endpoint answers every exchange with "ya29.test", and no token of the key is held when a
// test starts.
class GooglePlayTest : public ConnectorTest {
 protected:
  GooglePlayTest()
      : ConnectorTest("src_googleplay01", Provider::googleplay, {{"key", keyFile().dump(2)}},
                      "prj_googleplay01", kClientEmail) {}

  void SetUp() override {
    ConnectorTest::SetUp();
    googleplay::GoogleServiceTokens::shared().forget(account());
    fake().replyAlways("POST", kTokenHost, "/token",
                       FakeReply::json({{"access_token", "ya29.test"}, {"expires_in", 3600}}));
  }

  static googleplay::ServiceAccount account() { return googleplay::serviceAccount(keyFile().dump()); }

  FetchContext at(StringMap meta = {{"packages", ""}, {"bucket", "pubsite_prod_rev_1"}},
                  double now = storeCalendar().at(0, 15)) const {
    FetchContext ctx = context(now);
    ctx.source.meta = std::move(meta);
    return ctx;
  }

  static std::vector<RecordedRequest> sentTo(const std::string& host, const std::string& path = "") {
    std::vector<RecordedRequest> matching;
    for (auto& request : fake().requests()) {
      if (request.host == host && (path.empty() || request.path == path)) matching.push_back(request);
    }
    return matching;
  }

  TimeZoneGuard zone{kStoreZone};
  GooglePlayConnector connector;
};

}  // namespace morvi::googleplay_test
