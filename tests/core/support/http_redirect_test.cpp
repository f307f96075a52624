/*
 * Checks how HTTP follows redirects: which headers, method and body go on to the next address,
 * which moves are refused and where a chain ends. The fixture tests script replies on one shared
 * fake provider, make a call through HTTP, and then read back the recorded requests in order, so
 * sent[0] is the first hop and sent[1] the one after the redirect. Because the provider is shared,
 * its script and record have to be cleared before each case. The last test needs no provider: it
 * asks HTTPRedirect directly which header names count as credentials.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/http_redirect.h"
#include "support/fake_provider.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

using Kind = MorviError::Kind;

class HttpRedirectTest : public testing::Test {
 protected:
  // Requests left over from an earlier test would be counted in this one's record and upset the
  // size checks.
  void SetUp() override { fake().reset(); }
  static test::FakeProvider& fake() { return test::FakeProvider::shared(); }

  // Four of these count as credentials by their name alone. X-Account does so when the caller
  // lists it as secret, and Accept is the plain header that has to survive a change of host.
  static const StringMap& credentials() {
    static const StringMap headers = {
        {"Authorization", "Bearer T"}, {"Cookie", "s=1"},       {"X-Api-Key", "k"},
        {"X-Auth-Token", "t"},         {"X-Account", "acct_1"}, {"Accept", "application/json"},
    };
    return headers;
  }
};

TEST_F(HttpRedirectTest, ASameHostRedirectKeepsEveryHeader) {
  // The relative location is resolved against the address that sent it, so the second request goes
  // to a.service.test with the query x=1.
  fake().reply("GET", "a.service.test", "/start", test::FakeReply::redirect("/next?x=1", 301));
  fake().reply("GET", "a.service.test", "/next", test::FakeReply::json({{"ok", true}}));

  const HTTPResponse response = HTTP::call("A", {.url = "https://a.service.test/start", .headers = credentials()});
  EXPECT_EQ(response.object()["ok"], true);

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  // The provider sees the caller's host as the first path segment, so this one string proves both
  // that the host stayed and that the query of the location was kept.
  EXPECT_EQ(sent[1].target, "/a.service.test/next?x=1");
  EXPECT_EQ(sent[1].header("authorization"), "Bearer T");
  EXPECT_EQ(sent[1].header("x-api-key"), "k");
}

TEST_F(HttpRedirectTest, CredentialsNeverFollowARedirectToAnotherHostOrPort) {
  // The second location has the starting host's name in capitals and port 8443 instead of the
  // https default 443. It is treated as a foreign place just as b.service.test is.
  for (const std::string location : {"https://b.service.test/landing", "https://A.SERVICE.TEST:8443/landing"}) {
    SCOPED_TRACE(location);
    // SetUp runs once per test, not once per pass, so each pass clears the provider itself.
    // Without this the second pass would find four requests instead of two.
    fake().reset();
    fake().reply("GET", "a.service.test", "/start", test::FakeReply::redirect(location));
    // The recorded host keeps the letters of the location and leaves out the port, so
    // A.SERVICE.TEST:8443 is expected as A.SERVICE.TEST.
    const std::string landingHost = location.find("b.service") != std::string::npos ? "b.service.test" : "A.SERVICE.TEST";
    fake().reply("GET", landingHost, "/landing", test::FakeReply::json(Json::object()));

    // X-Account is listed here as x-ACCOUNT, so its loss below shows that secretHeaders is matched
    // without regard to case.
    HTTP::call("A", {.url = "https://a.service.test/start", .headers = credentials(), .secretHeaders = {"x-ACCOUNT"}});

    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer T");
    EXPECT_EQ(sent[1].host, landingHost);
    for (const char* name : {"authorization", "cookie", "x-api-key", "x-auth-token", "x-account"}) {
      EXPECT_EQ(sent[1].header(name), std::nullopt) << name;
    }
    // Plain headers still travel to the new host, and the user agent is on the second request too.
    EXPECT_EQ(sent[1].header("accept"), "application/json");
    EXPECT_EQ(sent[1].header("user-agent"), "Morvilane/1.0 (Linux)");
  }
}

// The chain goes from a to b and back to a. Dropped credentials are not restored on the way, so
// the third request lacks them although it reaches the starting host; comparing each hop with the
// first address alone would fail here.
TEST_F(HttpRedirectTest, CredentialsStayBehindEvenWhenTheChainComesBack) {
  fake().reply("GET", "a.service.test", "/start", test::FakeReply::redirect("https://b.service.test/hop"));
  fake().reply("GET", "b.service.test", "/hop", test::FakeReply::redirect("https://a.service.test/end"));
  fake().reply("GET", "a.service.test", "/end", test::FakeReply::json(Json::object()));

  HTTP::call("A", {.url = "https://a.service.test/start", .headers = credentials()});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].header("authorization"), std::nullopt);
}

TEST_F(HttpRedirectTest, RedirectsDownToHttpOrToOtherSchemesAreRefused) {
  // The first location stays on the host but gives up https; the other two leave HTTP altogether.
  for (const std::string location : {"http://secure.service.test/plain", "ftp://secure.service.test/file",
                                     "file:///etc/passwd"}) {
    SCOPED_TRACE(location);
    fake().reset();
    fake().reply("GET", "secure.service.test", "/start", test::FakeReply::redirect(location, 301));
    // This reply makes a followed downgrade succeed, so that it would show up as a missing error
    // and not be hidden by some other failure.
    fake().replyAlways("GET", "secure.service.test", "/plain", test::FakeReply::json(Json::object()));

    const MorviError error = test::thrownError([] { HTTP::call("Secure", {.url = "https://secure.service.test/start"}); });
    EXPECT_EQ(error.kind(), Kind::network);
    EXPECT_EQ(error.message(), "No connection to secure.service.test.");
    // A single recorded request shows that the refusal comes before anything is sent to the new
    // address.
    EXPECT_EQ(fake().requests().size(), 1u);
  }
}

// The upward move from http to https on the same host is followed, unlike the downward one above.
TEST_F(HttpRedirectTest, HttpMayMoveUpToHttps) {
  fake().reply("GET", "plain.service.test", "/start", test::FakeReply::redirect("https://plain.service.test/safe"));
  fake().reply("GET", "plain.service.test", "/safe", test::FakeReply::json(Json::object()));
  EXPECT_EQ(HTTP::call("Plain", {.url = "http://plain.service.test/start"}).status, 200);
}

TEST_F(HttpRedirectTest, SeeOtherTurnsAPostIntoAGetWhileTemporaryRedirectKeepsIt) {
  // After 302 and 303 the POST goes on as a GET without a body, while 307 and 308 repeat method
  // and body. The body is compared as text, so the expected JSON has no blanks.
  const struct {
    int status;
    std::string method;
    std::string body;
  } cases[] = {{303, "GET", ""}, {302, "GET", ""}, {307, "POST", R"({"a":1})"}, {308, "POST", R"({"a":1})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake().reset();
    fake().reply("POST", "api.service.test", "/submit", test::FakeReply::redirect("/result", c.status));
    fake().reply(c.method, "api.service.test", "/result", test::FakeReply::json(Json::object()));

    HTTP::call("API", {.method = "POST", .url = "https://api.service.test/submit", .json = Json{{"a", 1}}});

    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, c.method);
    EXPECT_EQ(sent[1].body, c.body);
    // The content type shares the fate of the body: after 303 both are gone, after 307 both are
    // sent again.
    EXPECT_EQ(sent[1].header("content-type").has_value(), !c.body.empty());
  }
}

TEST_F(HttpRedirectTest, ABodyNeverTravelsToAnotherHost) {
  // Here sent is the number of requests expected to reach the provider. 307 and 308 would have to
  // repeat the body at elsewhere.test, so the call ends after one; 302 and 303 drop the body and
  // may go on to a second. An empty landingMethod marks the refused cases.
  const struct {
    int status;
    size_t sent;
    std::optional<std::string> landingMethod;
  } cases[] = {{307, 1, std::nullopt}, {308, 1, std::nullopt}, {302, 2, "GET"}, {303, 2, "GET"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake().reset();
    fake().reply("POST", "login.service.test", "/auth",
                 test::FakeReply::redirect("https://elsewhere.test/collect", c.status));
    // Both methods get an answer at the landing address, so a body that did travel there would
    // produce a second request and no error.
    fake().replyAlways("POST", "elsewhere.test", "/collect", test::FakeReply::json(Json::object()));
    fake().replyAlways("GET", "elsewhere.test", "/collect", test::FakeReply::json(Json::object()));
    // Moving from http to https is allowed in itself, so the scheme is not what stops the 307 and
    // 308 cases.
    const HTTPRequest login{.method = "POST",
                            .url = "http://login.service.test/auth",
                            .json = Json{{"username", "ada"}, {"password", "hunter2"}}};

    if (c.landingMethod) {
      HTTP::call("Login", login);
    } else {
      const MorviError error = test::thrownError([&] { HTTP::call("Login", login); });
      EXPECT_EQ(error.kind(), Kind::network);
      // The error names the host the caller asked for, not the one the redirect pointed to.
      EXPECT_EQ(error.message(), "No connection to login.service.test.");
    }
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), c.sent);
    if (c.landingMethod) {
      EXPECT_EQ(sent[1].method, *c.landingMethod);
      EXPECT_EQ(sent[1].body, "");
    }
  }
}

TEST_F(HttpRedirectTest, AnEndlessChainEndsAsNoConnection) {
  // The location leads back to the same path, so the reply has to stay in place for every hop.
  fake().replyAlways("GET", "loop.service.test", "/again", test::FakeReply::redirect("/again"));
  const MorviError error = test::thrownError([] { HTTP::send({.url = "https://loop.service.test/again"}); });
  EXPECT_EQ(error.kind(), Kind::network);
  EXPECT_EQ(error.message(), "No connection to loop.service.test.");
  // The first request is not a redirect, hence the extra one: a limit of 5 would give 6 recorded
  // requests.
  EXPECT_EQ(fake().requests().size(), static_cast<size_t>(HTTPRedirect::kMaxRedirects + 1));
}

TEST_F(HttpRedirectTest, ARedirectWithoutAReadableLocationIsTheAnswer) {
  // The blanks keep this location from being read as an address. The caller then gets the 302
  // itself instead of an error, and no second request is made.
  fake().reply("GET", "api.service.test", "/odd", test::FakeReply::redirect("not a place", 302));
  const HTTPResponse response = HTTP::send({.url = "https://api.service.test/odd"});
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST(HttpCredentialHeaderTest, KnowsCredentialNamesInAnyCase) {
  for (const char* name : {"Authorization", "PROXY-AUTHORIZATION", "cookie", "X-API-Key", "apikey", "DD-APPLICATION-KEY",
                           "X-Auth-Token", "X-Client-Secret", "X-Session-Id", "X-Signature", "X-Password"}) {
    EXPECT_TRUE(HTTPRedirect::isCredentialHeader(name, {})) << name;
  }
  // X-Account is no credential by its name; the last check shows that the caller's own list turns
  // it into one, again in any case.
  for (const char* name : {"Accept", "Content-Type", "User-Agent", "Notion-Version", "X-Account"}) {
    EXPECT_FALSE(HTTPRedirect::isCredentialHeader(name, {})) << name;
  }
  EXPECT_TRUE(HTTPRedirect::isCredentialHeader("X-Account", {"x-account"}));
}

}  // namespace
}  // namespace morvi
