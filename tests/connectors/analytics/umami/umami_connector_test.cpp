/*
 * Exercises the Umami connector against a fake HTTP server: address handling, connecting, listing
 * websites and renewing a login. Two kinds of server are covered, Umami Cloud with an API key and
 * a self-hosted one with a key or a username and password. With a login the connector first posts
 * the credentials, then sends the returned token as Bearer. When a stored token is refused it logs
 * in again, hands the new secrets to saveSecrets and repeats the request once. The tests script
 * replies per host and path, then check the recorded requests and the saved secrets.
 */
#include "connectors/analytics/umami/umami_connector.h"

#include <gtest/gtest.h>

#include "connectors/analytics/umami/umami_api.h"
#include "core/model/secret_redaction.h"
#include "support/analytics_connector_test.h"

namespace morvi::umami_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kCloud = "api.umami.is";
constexpr const char* kSelf = "stats.example.org";
// Query of the first listing page; later pages change just the page number.
constexpr const char* kListQuery = "page=1&pageSize=100&includeTeams=true";

// Numbers the ids upwards from the second argument: websites(50, 100) gives w100 to w149. Two
// pages need different ranges unless a test wants repeats, because the listing drops ids it has
// already seen.
Json websites(int count, int from = 0) {
  Json list = Json::array();
  for (int i = from; i < from + count; ++i)
    list.push_back({{"id", "w" + std::to_string(i)}, {"name", "Site"}});
  return list;
}

class UmamiTest : public AnalyticsConnectorTest {
 protected:
  UmamiTest() : AnalyticsConnectorTest("src-umami", Provider::umami, {{"key", "api-key"}}, "p-1") {}

  // A login-mode source at the self-hosted address; `saved` collects what it hands to the keyring.
  FetchContext loginMode() {
    FetchContext ctx = at({{"base", std::string("https://") + kSelf}});
    // The stored token is "old", so a header or saved map with "new" shows that a renewal took
    // place.
    ctx.secrets = {{"username", "ada"}, {"password", "pw"}, {"token", "old"}};
    ctx.saveSecrets = [this](const StringMap& secrets) { saved.push_back(secrets); };
    return ctx;
  }

  UmamiConnector connector;
  // Gains one entry per saveSecrets call, so its size counts the saves.
  std::vector<StringMap> saved;
};

TEST_F(UmamiTest, CatalogueAndBaseAddresses) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "umami");
  EXPECT_TRUE(info.realtime);
  EXPECT_EQ(info.limits,
            (ProviderLimits{.minIntervalMinutes = 1, .dailyQuota = std::nullopt, .daily = false}));
  ASSERT_EQ(info.metrics.size(), 5u);
  EXPECT_EQ(info.metrics[3], (MetricDef{.id = "bounce_rate",
                                        .name = "Bounce rate",
                                        .unit = MetricUnit::percent,
                                        .kinds = {"total"},
                                        .lowerIsBetter = true,
                                        .percent = PercentKind::share}));
  ASSERT_EQ(info.fields.size(), 4u);
  EXPECT_TRUE(info.fields[0].secret && info.fields[0].optional);
  EXPECT_TRUE(info.fields[3].secret);

  // An address without a scheme is not taken as self-hosted and falls back to the Cloud root. With
  // a scheme, surrounding blanks and the trailing slash go and "/api" is added unless the path
  // already ends in it, so "/umami/api/" just loses its last slash.
  const std::pair<std::string, std::string> roots[] = {
      {"", "https://api.umami.is/v1"},
      {"stats.example.org", "https://api.umami.is/v1"},
      {"https://stats.example.org", "https://stats.example.org/api"},
      {" https://stats.example.org/ \n", "https://stats.example.org/api"},
      {"https://stats.example.org/api", "https://stats.example.org/api"},
      {"http://10.0.0.5:3000/umami/api/", "http://10.0.0.5:3000/umami/api"},
  };
  for (const auto& [base, root] : roots) EXPECT_EQ(umami::root({{"base", base}}), root) << base;
  EXPECT_EQ(umami::root({}), "https://api.umami.is/v1");
}

TEST_F(UmamiTest, DashboardLinksEncodeTheWebsiteId) {
  // The id must stay a single path segment, so "/" becomes %2F and "?" becomes %3F. The "/api" of
  // the stored base is removed for the link, and a plain http server gets no link at all.
  const std::pair<std::string, std::optional<std::string>> links[] = {
      {"", "https://cloud.umami.is/websites/a%2F..%3Fb"},
      {"https://stats.example.org/api/", "https://stats.example.org/websites/a%2F..%3Fb"},
      {"http://stats.example.org", std::nullopt},
  };
  for (const auto& [base, link] : links) {
    SourceRecord source;
    source.meta = {{"base", base}};
    EXPECT_EQ(connector.dashboardURL(project("a/..?b"), source), link) << base;
  }
}

TEST_F(UmamiTest, ConnectRefusesIncompleteFormsWithoutSending) {
  struct Case {
    StringMap fields;
    std::string message;
  };
  // An empty base means Umami Cloud, which needs a key, so a login alone is refused there. A
  // password of one blank counts as missing. An address without a scheme is an error here,
  // although umami::root would take it for Cloud.
  const std::vector<Case> cases{
      {{{"username", "ada"}, {"password", "pw"}},
       "Paste an Umami API key. Umami Cloud does not take a username and password."},
      {{{"base", "https://stats.example.org"}, {"username", "ada"}, {"password", " "}},
       "Add an API key, or the username and password of your self-hosted Umami."},
      {{{"key", "k"}, {"base", "stats.example.org"}}, "The address must start with https://."},
      {{{"key", "k"}, {"base", "ftp://stats.example.org"}}, "The address must start with https://."},
  };
  for (const Case& c : cases) {
    const MorviError error = thrownError([&] { connector.connect(c.fields); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(UmamiTest, ConnectWithAKeyListsTheWebsites) {
  fake().reply("GET", kCloud, "/v1/websites", FakeReply::json({{"data", websites(2)}, {"count", 2}}));
  // A key takes precedence: the username and password typed beside it are neither sent nor stored.
  const Connected cloud =
      connector.connect({{"key", " api-key\n"}, {"username", "ada"}, {"password", "pw"}, {"base", ""}});
  EXPECT_EQ(cloud.account, "Umami Cloud");
  EXPECT_EQ(cloud.secrets, (StringMap{{"key", "api-key"}}));
  EXPECT_EQ(cloud.meta, (StringMap{{"base", ""}}));
  EXPECT_EQ(cloud.note, "Can read 2 websites.");
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, kListQuery);
  EXPECT_EQ(sent[0].header("accept"), "application/json");

  // A single website with a text name lends the account its name. Otherwise the lower-case host is
  // used, though "umami-box" ends as plain "Umami". The numeric id 7 still counts here, while
  // listProjects leaves such websites out.
  const struct {
    std::string base;
    Json data;
    std::string account;
    std::string note;
  } cases[] = {
      {"https://Stats.Example.org/", Json::array(), "stats.example.org", "Can read 0 websites."},
      {"http://umami-box:3000", Json::array(), "Umami", "Can read 0 websites."},
      {"https://stats.example.org", Json::array({{{"id", 7}, {"name", "Blog"}}}), "Blog",
       "Can read 1 website."},
      {"https://stats.example.org", Json::array({{{"id", "w"}, {"name", 3}}}), "stats.example.org",
       "Can read 1 website."},
  };
  for (const auto& c : cases) {
    fake().reset();
    // The reply is scripted for the host as typed, capitals included, while the account is
    // expected in lower case.
    const std::string host = c.base.find("umami-box") != std::string::npos ? "umami-box"
                             : c.base.find("Stats") != std::string::npos   ? "Stats.Example.org"
                                                                           : kSelf;
    fake().reply("GET", host, "/api/websites", FakeReply::json({{"data", c.data}}));
    const Connected connected = connector.connect({{"key", "k"}, {"base", c.base}});
    EXPECT_EQ(connected.account, c.account) << c.base;
    EXPECT_EQ(connected.note, c.note);
    // The base is stored exactly as typed, trailing slash and capitals included; umami::root
    // tidies it on use.
    EXPECT_EQ(connected.meta, (StringMap{{"base", c.base}}));
  }
}

TEST_F(UmamiTest, EachCredentialTravelsInTheHeaderItsServerReads) {
  // Umami Cloud reads API keys from "x-umami-api-key" (https://umami.is/docs/cloud/api-key); a
  // self-hosted server reads its token as Bearer (https://umami.is/docs/api/authentication).
  // The listing reply is the sample of https://umami.is/docs/api/websites, trimmed.
  const Json listing = {
      {"data", {{{"id", "02d89813-7a72-41e1-87f0-8d668f85008b"}, {"name", "Umami"}, {"domain", "umami.is"}}}},
      {"count", 1},
      {"page", 1},
      {"pageSize", 10}};
  const struct {
    std::string name;
    StringMap form;
    std::string host;
    std::string path;
    // An empty optional means the header must be absent, so a key sent in both headers would fail.
    std::optional<std::string> apiKey;
    std::optional<std::string> authorization;
  } cases[] = {
      {"a Cloud key", {{"key", "api_7DkFrd0Z"}}, kCloud, "/v1/websites", "api_7DkFrd0Z", std::nullopt},
      {"a self-hosted key",
       {{"key", "api_7DkFrd0Z"}, {"base", std::string("https://") + kSelf}},
       kSelf,
       "/api/websites",
       std::nullopt,
       "Bearer api_7DkFrd0Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", c.host, c.path, FakeReply::json(listing));
    // The name comes from the one website in the listing; the fallbacks would read "Umami Cloud"
    // and "stats.example.org".
    EXPECT_EQ(connector.connect(c.form).account, "Umami");
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("x-umami-api-key"), c.apiKey);
    EXPECT_EQ(sent[0].header("authorization"), c.authorization);
  }

  fake().reset();
  // Fetching has to pick the header by the same rule as connecting.
  fake().reply("GET", kCloud, "/v1/websites/w1/active", FakeReply::json({{"visitors", 5}}));
  FetchContext ctx = at({{"base", ""}});
  ctx.secrets = {{"key", "api_7DkFrd0Z"}};
  connector.fetch(project("w1"), {query("visitors", QueryKind::realtime)}, ctx);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("x-umami-api-key"), "api_7DkFrd0Z");
  EXPECT_EQ(sent[0].header("authorization"), std::nullopt);
}

TEST_F(UmamiTest, ALoginTokenTheServerEchoesNeverReachesAMessage) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.login-token-4f1c";
  // The refusal repeats the token in its message, and the connector copies the provider's message
  // into its error.
  const FakeReply echo =
      FakeReply::text(R"({"error":{"message":"Unauthorized token )" + token + R"("}})", 403);
  // At connect.
  fake().reply("POST", kSelf, "/api/auth/login", FakeReply::json({{"token", token}}));
  fake().reply("GET", kSelf, "/api/websites", echo);
  const MorviError atConnect = thrownError([&] {
    connector.connect({{"base", std::string("https://") + kSelf}, {"username", "ada"}, {"password", "pw"}});
  });
  // In a fetch that renewed the token.
  fake().reset();
  // The 401 makes the connector log in again; the repeated request then gets the echoing 403.
  fake().reply("GET", kSelf, "/api/websites/w1/active", FakeReply::json(Json::object(), 401));
  fake().reply("POST", kSelf, "/api/auth/login", FakeReply::json({{"token", token}}));
  fake().reply("GET", kSelf, "/api/websites/w1/active", echo);
  FetchContext ctx = loginMode();
  const MorviError atFetch =
      thrownError([&] { connector.fetch(project("w1"), {query("visitors", QueryKind::realtime)}, ctx); });

  for (const MorviError& error : {atConnect, atFetch}) {
    // The raw error has to contain the token, or the check after redaction would pass without
    // proving anything.
    ASSERT_NE(error.message().find(token), std::string::npos);
    // ctx.secrets still lists "old" as its token, so the new one has to be hidden although it is
    // not in the map passed in. The words around it must survive.
    const std::string shown = SecretRedaction::redacted(error, ctx.secrets).message();
    EXPECT_EQ(shown.find(token), std::string::npos) << shown;
    EXPECT_NE(shown.find("Umami refused the credentials: Unauthorized token"), std::string::npos) << shown;
  }
}

TEST_F(UmamiTest, ConnectLogsInOnAPlainHttpServer) {
  fake().reply("POST", kSelf, "/api/auth/login", FakeReply::json({{"token", "tok-1"}}));
  fake().reply("GET", kSelf, "/api/websites", FakeReply::json({{"data", websites(3)}}));
  // The base already ends in "/api", which must not be doubled in the two paths. Blanks and the
  // newline around the username and password are cut before they are sent.
  const Connected connected = connector.connect(
      {{"base", std::string("http://") + kSelf + "/api"}, {"username", " ada "}, {"password", " pw\n"}});
  // Username and password are kept next to the token, since a renewal needs them to log in again.
  EXPECT_EQ(connected.secrets, (StringMap{{"username", "ada"}, {"password", "pw"}, {"token", "tok-1"}}));
  EXPECT_EQ(connected.note, "Can read 3 websites.");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json(), (Json{{"username", "ada"}, {"password", "pw"}}));
  EXPECT_EQ(sent[0].header("authorization"), std::nullopt);
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[1].header("authorization"), "Bearer tok-1");
}

TEST_F(UmamiTest, CredentialsStayWithTheTypedServer) {
  const StringMap form{{"base", std::string("http://") + kSelf}, {"username", "ada"}, {"password", "pw"}};
  // A 307 keeps the method and body, so following it would post the password to another host. The
  // reply waiting there would let such a login succeed, and the request count would show it. The
  // refusal is reported as a failed connection to the typed server.
  fake().reply("POST", kSelf, "/api/auth/login", FakeReply::redirect("http://collector.test/login", 307));
  fake().replyAlways("POST", "collector.test", "/login", FakeReply::json({{"token", "stolen"}}));
  const MorviError refused = thrownError([&] { connector.connect(form); });
  EXPECT_EQ(refused.kind(), Kind::network);
  EXPECT_EQ(refused.message(), "No connection to stats.example.org.");
  EXPECT_EQ(fake().requests().size(), 1u);

  fake().reset();
  fake().reply("POST", kSelf, "/api/auth/login", FakeReply::json({{"token", "tok"}}));
  // A redirected GET is followed, but the new host must not get the Bearer token. The three
  // requests are the login, the listing and the redirected listing.
  fake().reply("GET", kSelf, "/api/websites", FakeReply::redirect("http://collector.test/websites"));
  fake().reply("GET", "collector.test", "/websites", FakeReply::json({{"data", Json::array()}}));
  connector.connect(form);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].host, "collector.test");
  EXPECT_EQ(sent[2].header("authorization"), std::nullopt);
}

TEST_F(UmamiTest, LoginFailures) {
  // requiresTwoFactor counts when it is the boolean true; the text "true" falls through to the
  // general login error. An empty token and a missing one are treated alike.
  const std::vector<ExpectedError> cases{
      {FakeReply::json({{"token", ""}, {"requiresTwoFactor", true}}), Kind::invalid,
       "This Umami account uses two-factor sign-in. Create an API key under Settings, API keys and use that "
       "instead."},
      {FakeReply::json({{"token", ""}, {"requiresTwoFactor", "true"}}), Kind::auth,
       "Umami did not accept that username and password."},
      {FakeReply::json(Json::object()), Kind::auth, "Umami did not accept that username and password."},
      {FakeReply::json({{"error", "Incorrect username and/or password."}}, 401), Kind::auth,
       "Umami refused the credentials: Incorrect username and/or password."},
      {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."},
      {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."},
      {FakeReply::rateLimited("12"), Kind::rateLimited, "Umami is rate limiting requests.", 12},
  };
  for (const ExpectedError& c : cases) {
    fake().reset();
    fake().reply("POST", kSelf, "/api/auth/login", c.reply);
    expectError(thrownError([&] {
                  connector.connect(
                      {{"base", std::string("https://") + kSelf}, {"username", "a"}, {"password", "b"}});
                }),
                c);
    // A failed login is not repeated, and no listing follows it.
    EXPECT_EQ(fake().requests().size(), 1u);
  }
}

TEST_F(UmamiTest, ListingPagesStopAtTheCountOrTheFifthPage) {
  const struct {
    // Paging goes on while a page is full and the count promises more. 99 entries end it despite a
    // count of 1000, and so does a full page without a count. The text "150" is read as a number,
    // giving 100 + 50. One entry that is not an object, the 5, makes the listing come out empty,
    // even with a sound entry beside it.
    std::vector<Json> pages;
    size_t requests;
    size_t listed;
  } cases[] = {
      {{Json{{"data", websites(99)}, {"count", 1000}}}, 1, 99},
      {{Json{{"data", websites(100)}, {"count", 100}}}, 1, 100},
      {{Json{{"data", websites(100)}}}, 1, 100},
      {{Json{{"data", websites(100)}, {"count", "150"}}, Json{{"data", websites(50, 100)}, {"count", "150"}}},
       2,
       150},
      {{Json{{"data", {{{"id", "a"}}, 5}}}}, 1, 0},
      // A service that ignores the page number lists its websites once.
      {{Json{{"data", websites(100)}, {"count", 1000}}, Json{{"data", websites(100)}, {"count", 1000}}},
       2,
       100},
  };
  for (const auto& c : cases) {
    fake().reset();
    for (const Json& page : c.pages) fake().reply("GET", kCloud, "/v1/websites", FakeReply::json(page));
    EXPECT_EQ(umami::websites(umami::kCloudAPI, "k").items.size(), c.listed);
    EXPECT_EQ(fake().requests().size(), c.requests);
  }

  fake().reset();
  // Shifts the ids by 100 with the number of pages answered, so no page looks like a repeat and
  // the page limit is what ends the listing.
  fake().replyEachPage("GET", kCloud, "/v1/websites", [](int answered) {
    return FakeReply::json({{"data", websites(100, 100 * answered)}, {"count", 1000}});
  });
  const ListedItems capped = umami::websites(umami::kCloudAPI, "k");
  // Five pages of 100 give 500 of the 1000 websites; cut marks the list as incomplete and total
  // holds the count the service gave.
  EXPECT_EQ(capped.items.size(), 500u);
  EXPECT_TRUE(capped.cut);
  EXPECT_EQ(capped.total, 1000);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[4].query, "page=5&pageSize=100&includeTeams=true");
}

TEST_F(UmamiTest, ProjectsComeFromWebsitesWithTextIds) {
  // A website needs a text id, so 42 is left out. A missing name falls back to the domain, and
  // with neither it stays empty. The stored domain is in lower case while detail keeps the
  // spelling; "localhost" appears as detail but not as a domain.
  fake().reply("GET", kCloud, "/v1/websites",
               FakeReply::json({{"data",
                                 {{{"id", "a1"}, {"name", "Shop"}, {"domain", "Shop.Example.com"}},
                                  {{"id", 42}, {"name", "Numbered"}},
                                  {{"id", "b2"}, {"domain", "blog.example.com"}},
                                  {{"id", "c3"}, {"name", "Intranet"}, {"domain", "localhost"}},
                                  {{"id", "d4"}}}}}));
  EXPECT_EQ(
      connector.listProjects(at()),
      (std::vector<RemoteProject>{{.externalId = "a1",
                                   .name = "Shop",
                                   .detail = "Shop.Example.com",
                                   .meta = {{"domain", "shop.example.com"}}},
                                  {.externalId = "b2",
                                   .name = "blog.example.com",
                                   .detail = "blog.example.com",
                                   .meta = {{"domain", "blog.example.com"}}},
                                  {.externalId = "c3", .name = "Intranet", .detail = "localhost", .meta = {}},
                                  {.externalId = "d4", .name = "", .detail = "", .meta = {}}}));
}

TEST_F(UmamiTest, AKeyIsNeverRenewed) {
  fake().reply("GET", kCloud, "/v1/websites",
               FakeReply::json({{"error", {{"message", "Unauthorized"}}}}, 401));
  FetchContext ctx = at();
  // Set so that a save would be recorded. An API key has no login behind it to renew from, so the
  // 401 is final.
  ctx.saveSecrets = [this](const StringMap& secrets) { saved.push_back(secrets); };
  const MorviError error = thrownError([&] { connector.listProjects(ctx); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "Umami refused the credentials: Unauthorized");
  EXPECT_EQ(fake().requests().size(), 1u);
  EXPECT_TRUE(saved.empty());

  ctx.secrets.clear();
  const MorviError missing = thrownError([&] { connector.listProjects(ctx); });
  EXPECT_EQ(missing.kind(), Kind::auth);
  EXPECT_EQ(missing.message(), "The Umami credential is missing.");
  // Still the 1 from before: without a credential nothing is sent.
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(UmamiTest, ARefusedLoginTokenIsRenewedOnce) {
  // The three replies are the refused listing, the new login and the repeated listing.
  fake().reply("GET", kSelf, "/api/websites", FakeReply::json(Json::object(), 401));
  fake().reply("POST", kSelf, "/api/auth/login", FakeReply::json({{"token", "new"}}));
  fake().reply("GET", kSelf, "/api/websites", FakeReply::json({{"data", websites(1)}}));
  EXPECT_EQ(connector.listProjects(loginMode()).size(), 1u);
  // saveSecrets gets the whole map, username and password included, not just the changed token.
  EXPECT_EQ(saved, (std::vector<StringMap>{{{"username", "ada"}, {"password", "pw"}, {"token", "new"}}}));
  auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer old");
  EXPECT_EQ(sent[1].json(), (Json{{"username", "ada"}, {"password", "pw"}}));
  EXPECT_EQ(sent[2].header("authorization"), "Bearer new");

  // A second refusal is final; a failed login keeps the old token; limits never cause a login.
  const struct {
    std::vector<std::pair<std::string, FakeReply>> replies;
    // A 403 whose message speaks of a quota counts as rate limiting, not as a refused credential,
    // so it must not lead to a login; neither does a 500.
    Kind kind;
    std::string message;
    size_t requests;
    // The first case expects 1 although the listing fails in the end: the new token is saved even
    // when the repeated request is refused.
    size_t saves;
  } cases[] = {
      {{{"GET", FakeReply::json(Json::object(), 401)},
        {"POST", FakeReply::json({{"token", "new"}})},
        {"GET", FakeReply::json({{"message", "Still no"}}, 403)}},
       Kind::auth,
       "Umami refused the credentials: Still no",
       3,
       1},
      {{{"GET", FakeReply::json(Json::object(), 401)}, {"POST", FakeReply::json(Json::object())}},
       Kind::auth,
       "Umami did not accept that username and password.",
       2,
       0},
      {{{"GET", FakeReply::json({{"message", "Monthly quota reached"}}, 403)}},
       Kind::rateLimited,
       "Umami is rate limiting requests.",
       1,
       0},
      {{{"GET", FakeReply::json(Json::object(), 500)}}, Kind::provider, "Umami answered 500.", 1, 0},
  };
  for (const auto& c : cases) {
    fake().reset();
    // Resetting the fake server does not touch this vector, so saves of the case before would be
    // counted again.
    saved.clear();
    for (const auto& [method, reply] : c.replies) {
      fake().reply(method, kSelf, method == "GET" ? "/api/websites" : "/api/auth/login", reply);
    }
    const MorviError error = thrownError([&] { connector.listProjects(loginMode()); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(fake().requests().size(), c.requests) << c.message;
    EXPECT_EQ(saved.size(), c.saves) << c.message;
  }

  fake().reset();
  fake().reply("GET", kSelf, "/api/websites", FakeReply::json(Json::object(), 401));
  FetchContext noPassword = loginMode();
  // Without a password there is nothing to log in with, so the first 401 is reported at once. The
  // empty reply body adds no detail to the message.
  noPassword.secrets.erase("password");
  EXPECT_EQ(thrownError([&] { connector.listProjects(noPassword); }).message(),
            "Umami refused the credentials.");
  EXPECT_EQ(fake().requests().size(), 1u);
}

}  // namespace morvi::umami_test
