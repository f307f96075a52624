#include "connectors/social/linkedin/linkedin_connector.h"

#include <gtest/gtest.h>

#include "connectors/shared/internet_time.h"
#include "connectors/social/linkedin/linkedin_api.h"
#include "core/model/secret_redaction.h"
#include "support/analytics_connector_test.h"
#include "support/thrown_error.h"

namespace morvi::linkedin_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kApi = "api.linkedin.com";
constexpr const char* kAcls = "/rest/organizationAcls";
constexpr const char* kOrganizations = "/rest/organizations";
constexpr const char* kWebHost = "www.linkedin.com";
constexpr const char* kTokenPath = "/oauth/v2/accessToken";

double utcTime(const char* text) {
  return *internetTime(text);
}

FakeReply acls(std::vector<Json> elements) {
  return FakeReply::json({{"elements", elements}});
}

Json organisation(const std::string& urn) {
  return {{"organization", urn}, {"role", "ADMINISTRATOR"}};
}

class LinkedInTest : public AnalyticsConnectorTest {
 protected:
  LinkedInTest() : AnalyticsConnectorTest("src-li", Provider::linkedin, {}, "p-li") {}

  FetchContext source(const std::string& id, StringMap secrets) {
    FetchContext ctx = at();
    ctx.source.id = id;
    ctx.secrets = std::move(secrets);
    ctx.saveSecrets = [this](const StringMap& secrets) { saved.push_back(secrets); };
    return ctx;
  }

  LinkedInConnector connector;
  std::vector<StringMap> saved;
};

TEST_F(LinkedInTest, TheVersionIsTheUtcMonthTwoMonthsBack) {
  struct Case {
    const char* at;
    const char* version;
  };
  for (const Case& c : std::vector<Case>{{"2026-01-15T12:00:00Z", "202511"},
                                         {"2026-02-01T00:00:00Z", "202512"},
                                         {"2026-03-31T23:00:00Z", "202601"},
                                         {"2026-04-30T10:00:00Z", "202602"},
                                         {"2026-03-01T00:30:00+01:00", "202512"}}) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(linkedin::version(utcTime(c.at)), c.version);
  }
  EXPECT_EQ(linkedin::headers("tok", utcTime("2026-01-15T12:00:00Z")),
            (StringMap{{"Authorization", "Bearer tok"},
                       {"LinkedIn-Version", "202511"},
                       {"X-Restli-Protocol-Version", "2.0.0"}}));
}

TEST_F(LinkedInTest, ConnectChecksTheFormBeforeAnyRequest) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{{"token", " \n "}}, "Paste a LinkedIn access token."},
           {{{"token", "t"}, {"refresh_token", "r"}, {"client_id", "id"}, {"client_secret", " "}},
            "Add the client ID and client secret that go with the refresh token."},
           {{{"token", "t"}, {"refresh_token", "r"}},
            "Add the client ID and client secret that go with the refresh token."}}) {
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());

  fake().reply("GET", kApi, kAcls, acls({organisation("urn:li:person:1")}));
  expectError(
      thrownError([&] {
        connector.connect({{"token", "t"}});
      }),
      {{},
       Kind::invalid,
       "This token does not administer any LinkedIn page. Sign in as a page admin when you make the token."});
  expectConnectFailures(
      connector, kApi, kAcls, {{"token", "t"}},
      {{FakeReply::json({{"message", "Bad token"}}, 401), Kind::auth,
        "LinkedIn refused the credentials: Bad token"},
       {FakeReply::rateLimited("60"), Kind::rateLimited, "LinkedIn is rate limiting requests.", 60},
       {FakeReply::json({{"message", "Quota exceeded"}}, 403), Kind::rateLimited,
        "LinkedIn is rate limiting requests."},
       {FakeReply::text("oops", 502), Kind::provider, "LinkedIn answered 502."},
       {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."}});
}

TEST_F(LinkedInTest, ConnectNamesTheAccountAndKeepsTheTrimmedSecrets) {
  fake().reply("GET", kApi, kAcls, acls({organisation("urn:li:organization:42")}));
  fake().reply("GET", kApi, kOrganizations,
               FakeReply::json({{"results", {{"42", {{"localizedName", "Acme Studio"}}}}}}));
  Connected connected = connector.connect({{"token", " tok\n"}, {"client_id", "id"}, {"client_secret", "s"}});
  EXPECT_EQ(connected.account, "Acme Studio");
  EXPECT_EQ(connected.secrets, (StringMap{{"token", "tok"}}));
  EXPECT_TRUE(connected.meta.empty());
  EXPECT_EQ(connected.note, "Admin of 1 page. The token lasts 60 days, then paste a new one.");
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(
      sent[0].target,
      "/api.linkedin.com/rest/organizationAcls?q=roleAssignee&role=ADMINISTRATOR&state=APPROVED&count=100");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
  EXPECT_TRUE(sent[0].header("linkedin-version"));
  EXPECT_EQ(sent[0].header("x-restli-protocol-version"), "2.0.0");
  EXPECT_EQ(sent[1].target, "/api.linkedin.com/rest/organizations?ids=List(42)");

  fake().reset();
  fake().reply("GET", kApi, kAcls, acls({organisation("urn:li:organization:42")}));
  fake().reply("GET", kApi, kOrganizations, FakeReply::text("down", 500));
  EXPECT_EQ(connector.connect({{"token", "tok"}}).account, "LinkedIn page");

  fake().reset();
  fake().reply("GET", kApi, kAcls,
               acls({organisation("urn:li:organization:1"), organisation("urn:li:organization:2")}));
  fake().reply("GET", kApi, kOrganizations, FakeReply::connectionLost());
  connected = connector.connect(
      {{"token", "tok"}, {"refresh_token", " r "}, {"client_id", "id"}, {"client_secret", "s"}});
  EXPECT_EQ(connected.account, "LinkedIn (2 pages)");
  EXPECT_EQ(connected.note, "Admin of 2 pages. The token is renewed with your refresh token.");
  EXPECT_EQ(
      connected.secrets,
      (StringMap{{"token", "tok"}, {"refresh_token", "r"}, {"client_id", "id"}, {"client_secret", "s"}}));
  EXPECT_EQ(fake().requests()[1].target, "/api.linkedin.com/rest/organizations?ids=List(1,2)");
}

// Organisation ids go into addresses as they are, so only digits are taken from the access list.
TEST_F(LinkedInTest, OnlyNumericOrganisationIdsAreTaken) {
  fake().reply("GET", kApi, kAcls,
               acls({organisation("urn:li:organization:7"),
                     organisation("urn:li:organization:7"),
                     {{"organization", "urn:li:person:9"}, {"organizationTarget", "urn:li:organization:8"}},
                     {{"organizationTarget", "urn:li:organization:9"}},
                     organisation("urn:li:organization:1),List(2"),
                     organisation("urn:li:organization:../../me"),
                     organisation("urn:li:organization:"),
                     organisation("urn:li:organization:12 ")}));
  EXPECT_EQ(linkedin::pages("tok", afternoon()).ids, (std::vector<std::string>{"7", "9"}));
  EXPECT_TRUE(linkedin::names("tok", {"1),List(2", "x"}, afternoon()).empty());
  EXPECT_TRUE(linkedin::names("tok", {}, afternoon()).empty());
  EXPECT_EQ(fake().requests().size(), 1u);
}

// A reply of far more pages than asked for keeps the count asked (100), and the lookup of their
// names stays one address of those ids. The elements follow
// https://learn.microsoft.com/en-us/linkedin/marketing/community-management/organizations/organization-access-control-by-role
// (roleAssignee, state, role, organization).
TEST_F(LinkedInTest, ThePageListIsCappedAtTheCountAskedFor) {
  std::vector<Json> elements;
  for (int copy = 0; copy < 20; ++copy) {
    for (int n = 1; n <= 300; ++n) {
      elements.push_back({{"roleAssignee", "urn:li:person:iTo6oOUs4O"},
                          {"state", "APPROVED"},
                          {"role", "ADMINISTRATOR"},
                          {"organization", "urn:li:organization:" + std::to_string(2414182 + n)}});
    }
  }
  elements.insert(elements.begin(), organisation("urn:li:organization:12345678901234567890"));
  fake().reply("GET", kApi, kAcls, acls(elements));
  fake().reply("GET", kApi, kOrganizations, FakeReply::json({{"results", Json::object()}}));
  const linkedin::AdminPages administered = linkedin::pages("tok", afternoon());
  EXPECT_TRUE(administered.cut);
  const std::vector<std::string>& ids = administered.ids;
  ASSERT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.front(), "2414183");
  EXPECT_EQ(ids.back(), "2414282");

  std::vector<std::string> many = ids;
  for (int n = 0; n < 1000; ++n) many.push_back(std::to_string(n));
  linkedin::names("tok", many, afternoon());
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[1].query.starts_with("ids=List(2414183,2414184,"));
  EXPECT_EQ(std::ranges::count(sent[1].query, ','), 99);
  EXPECT_TRUE(sent[1].query.ends_with("2414282)"));
}

TEST_F(LinkedInTest, ListsEveryAdministeredPage) {
  fake().reply("GET", kApi, kAcls,
               acls({organisation("urn:li:organization:1"), organisation("urn:li:organization:2"),
                     organisation("urn:li:organization:3")}));
  fake().reply("GET", kApi, kOrganizations,
               FakeReply::json({{"results",
                                 {{"1",
                                   {{"localizedName", "Acme"},
                                    {"vanityName", "acme"},
                                    {"localizedWebsite", "https://www.Acme.com/about"}}},
                                  {"2", {{"localizedWebsite", "intranet"}}},
                                  {"3", "not an object"}}}}));
  EXPECT_EQ(connector.listProjects(source("src-li-list", {{"token", "tok"}})),
            (std::vector<RemoteProject>{{.externalId = "1",
                                         .name = "Acme",
                                         .detail = "linkedin.com/company/acme",
                                         .meta = {{"vanityName", "acme"}, {"domain", "www.acme.com"}}},
                                        {.externalId = "2", .name = "Page 2"},
                                        {.externalId = "3", .name = "Page 3"}}));
  fake().reset();
  fake().reply("GET", kApi, kAcls, acls({}));
  EXPECT_TRUE(connector.listProjects(source("src-li-list", {{"token", "tok"}})).empty());
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(connector.dashboardURL(project("42"), SourceRecord{}),
            "https://www.linkedin.com/company/42/admin/");
}

TEST_F(LinkedInTest, TheTokenIsRenewedOnlyWithACompleteRefreshSet) {
  const StringMap complete{
      {"token", "old"}, {"refresh_token", "r1"}, {"client_id", "id"}, {"client_secret", "s"}};
  fake().reply("GET", kApi, kAcls, FakeReply::json({{"message", "expired"}}, 401));
  fake().reply("POST", kWebHost, kTokenPath,
               FakeReply::json({{"access_token", "new"}, {"expires_in", 5184000}}));
  fake().reply("GET", kApi, kAcls, acls({}));
  EXPECT_TRUE(connector.listProjects(source("src-li-renew", complete)).empty());
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].body, "grant_type=refresh_token&refresh_token=r1&client_id=id&client_secret=s");
  EXPECT_EQ(sent[1].header("authorization"), std::nullopt);
  EXPECT_EQ(sent[1].header("linkedin-version"), std::nullopt);
  EXPECT_EQ(sent[2].header("authorization"), "Bearer new");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].at("refresh_token"), "r1");

  fake().reset();
  StringMap noSecret = complete;
  noSecret["client_secret"] = "";
  fake().reply("GET", kApi, kAcls, FakeReply::json({{"message", "expired"}}, 401));
  expectError(thrownError([&] { connector.listProjects(source("src-li-nosecret", noSecret)); }),
              {{}, Kind::auth, "LinkedIn refused the credentials: expired"});
  EXPECT_EQ(fake().requests().size(), 1u);

  noSecret.erase("client_secret");
  expectError(thrownError([&] { linkedin::renew(noSecret, afternoon()); }),
              {{}, Kind::auth, "LinkedIn needs a new token. Connect this source again."});
  EXPECT_EQ(fake().requests().size(), 1u);
}

// A renewed token that LinkedIn quotes back in a failure is masked in the status.
TEST_F(LinkedInTest, ARenewedTokenEchoedByLinkedInIsMasked) {
  // Source: https://learn.microsoft.com/en-us/linkedin/shared/authentication/programmatic-refresh-tokens
  // (the refresh reply, its refresh token trimmed).
  const std::string renewed = "AQUvlL_DYEzvT2wz1QJiEPeLioeA";
  fake().reply("GET", kApi, kAcls, FakeReply::json({{"message", "expired"}}, 401));
  fake().reply("POST", kWebHost, kTokenPath,
               FakeReply::json({{"access_token", renewed},
                                {"expires_in", 5184000},
                                {"refresh_token", "AQWAft_WjYZKwuWXLC5hQlghgTam-tuT8CvFej9-XxGyqeER"},
                                {"refresh_token_expires_in", 525600}}));
  fake().reply("GET", kApi, kAcls, FakeReply::json({{"message", "Token " + renewed + " is unusable"}}, 500));
  const FetchContext ctx = source(
      "src-li-echo",
      {{"token", "old-token-0001"}, {"refresh_token", "r1"}, {"client_id", "id"}, {"client_secret", "s"}});
  const MorviError error = thrownError([&] { connector.listProjects(ctx); });
  EXPECT_EQ(fake().requests()[2].header("authorization"), "Bearer " + renewed);
  EXPECT_EQ(SecretRedaction::redacted(error, ctx.secrets).message(),
            "LinkedIn answered 500: Token " + std::string(SecretRedaction::kMask) + " is unusable");
}

}  // namespace morvi::linkedin_test
