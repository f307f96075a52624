#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/analytics_connector_test.h"

namespace morvi::test {

// Day T in UTC: the services whose figures trail the calendar count UTC days.
inline const TestCalendar& trailingCalendar() {
  static const TestCalendar calendar("2026-05-15", "UTC");
  return calendar;
}

// A Google source whose stored access token is still good, fetched on the afternoon of day T in
// Berlin (where local days and UTC days differ), against the fake provider.
class GoogleConnectorTest : public AnalyticsConnectorTest {
 protected:
  GoogleConnectorTest(Provider provider, std::string projectId)
      : AnalyticsConnectorTest("src_google01", provider, signedIn(), std::move(projectId),
                               "ann@example.com") {}

  static StringMap signedIn() { return {{"access_token", "ya29.good"}, {"expiry", "4000000000"}}; }

  FetchContext context(double now = afternoon()) const { return AnalyticsConnectorTest::context(now); }

  // A context whose token ran out, so the operation first renews it at Google's token endpoint.
  FetchContext expired(double now = afternoon()) const {
    FetchContext ctx = context(now);
    ctx.secrets = {
        {"access_token", "ya29.old"}, {"expiry", "1"}, {"refresh_token", "1//r"}, {"client_id", "cid"}};
    return ctx;
  }
  static void renewsTo(const std::string& token) {
    fake().reply("POST", "oauth2.googleapis.com", "/token", FakeReply::json({{"access_token", token}}));
  }

  // The requests to a host, ordered by target: fan-outs arrive in any order.
  static std::vector<RecordedRequest> sortedTo(const std::string& host) {
    std::vector<RecordedRequest> matching;
    for (auto& request : fake().requests()) {
      if (request.host == host) matching.push_back(request);
    }
    std::ranges::sort(matching, {}, &RecordedRequest::target);
    return matching;
  }

  // The errors a failed reply to the route becomes under the service's name.
  static std::vector<ExpectedError> mappedFailures(const std::string& service) {
    using Kind = MorviError::Kind;
    const Json quota{{"error", {{"message", "Exceeded QUOTA for requests"}}}};
    const Json denied{{"error", {{"message", "Request had insufficient scopes."}}}};
    return {{FakeReply::rateLimited("30"), Kind::rateLimited, service + " is rate limiting requests.", 30},
            {FakeReply::json(quota, 403), Kind::rateLimited, service + " is rate limiting requests.",
             std::nullopt},
            {FakeReply::json(denied, 403), Kind::auth,
             service + " refused the credentials: Request had insufficient scopes.", std::nullopt},
            {FakeReply::text("", 401), Kind::auth, service + " refused the credentials.", std::nullopt},
            {FakeReply::text("", 500), Kind::provider, service + " answered 500.", std::nullopt},
            {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON.",
             std::nullopt},
            {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply.",
             std::nullopt}};
  }
};

}  // namespace morvi::test
