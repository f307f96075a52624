#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectors/payments/polar/polar_fixture.h"
#include "support/thrown_error.h"

namespace morvi::polar_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

void probesAnswer(const char* host, int orders, int subscriptions, int customers) {
  FakeProvider& fake = FakeProvider::shared();
  fake.reply("GET", host, "/v1/orders/", FakeReply::json(Json::object(), orders));
  fake.reply("GET", host, "/v1/subscriptions/", FakeReply::json(Json::object(), subscriptions));
  fake.reply("GET", host, "/v1/customers/", FakeReply::json(Json::object(), customers));
}

using PolarConnectTest = PolarTest;

TEST_F(PolarConnectTest, TheTokenChoosesTheSandboxOrProduction) {
  struct Case {
    const char* pasted;
    const char* token;
    const char* host;
    const char* account;
    const char* env;
  };
  for (const Case& c : std::vector<Case>{
           {"polar_oat_sandbox_1\n", "polar_oat_sandbox_1", kPolarSandbox, "Acme (sandbox)", "sandbox"},
           {"polar_oat_Sandbox", "polar_oat_Sandbox", kPolarHost, "Acme", "production"},
       }) {
    SCOPED_TRACE(c.pasted);
    fake().reset();
    fake().reply("GET", c.host, "/v1/organizations/", page({{{"id", "org_1"}, {"name", "Acme"}}}));
    probesAnswer(c.host, 200, 200, 200);
    const Connected connected = connector.connect({{"token", c.pasted}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.meta, (StringMap{{"env", c.env}}));
    EXPECT_EQ(connected.secrets, (StringMap{{"token", c.token}}));
    EXPECT_EQ(connected.note, "Can read: orders, subscriptions, customers.");
    EXPECT_EQ(queriesSent(),
              (std::vector<std::string>{"/v1/organizations/?limit=100&page=1", "/v1/orders/?limit=1",
                                        "/v1/subscriptions/?limit=1", "/v1/customers/?limit=1"}));
    for (const auto& request : fake().requests()) {
      EXPECT_EQ(request.host, c.host);
      EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + c.token);
    }
  }
}

TEST_F(PolarConnectTest, ProbesNameWhatTheTokenCanRead) {
  struct Case {
    int orders, subscriptions, customers;
    Json organization;
    std::string account;
    std::string note;
  };
  for (const Case& c : std::vector<Case>{
           {200,
            200,
            403,
            {{"name", "Acme"}},
            "Acme",
            "Can read: orders, subscriptions. Cannot read: customers, so those widgets will show an error."},
           {201,
            204,
            200,
            {{"slug", "acme-slug"}},
            "acme-slug",
            "Can read: customers. Cannot read: orders, subscriptions, so those widgets will show an error."},
           {403,
            403,
            403,
            {{"name", 5}},
            "Polar",
            "Can read none of them. Cannot read: orders, subscriptions, customers, so those widgets will "
            "show an "
            "error."},
       }) {
    SCOPED_TRACE(c.note);
    fake().reset();
    fake().reply("GET", kPolarHost, "/v1/organizations/", page({c.organization}));
    probesAnswer(kPolarHost, c.orders, c.subscriptions, c.customers);
    const Connected connected = connector.connect({{"token", "polar_oat_abc"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.meta, (StringMap{{"env", "production"}}));
  }
}

TEST_F(PolarConnectTest, ATokenProductionRefusesIsTriedOnceInTheSandbox) {
  // Polar's refusal of a token it does not know (OAuth 2.0 bearer "invalid_token", as
  // https://polar.sh/docs/integrate/authentication describes for revoked or unknown tokens).
  const FakeReply unknown = FakeReply::json(
      {{"error", "invalid_token"},
       {"error_description",
        "The access token provided is expired, revoked, malformed, or invalid for other reasons."}},
      401);
  // GET /v1/organizations/ of https://polar.sh/docs/api-reference/organizations/list (trimmed).
  const FakeReply organizations = FakeReply::json({{"items",
                                                    {{{"created_at", "2025-03-01T10:00:00Z"},
                                                      {"id", "1dbfc517-0bbf-4301-9ba8-555ca42b9737"},
                                                      {"name", "Acme"},
                                                      {"slug", "acme"}}}},
                                                   {"pagination", {{"total_count", 1}, {"max_page", 1}}}});
  struct Case {
    const char* name;
    FakeReply production;
    std::optional<FakeReply> sandbox;
    std::string account;             // empty when connecting fails
    std::vector<std::string> hosts;  // of the requests, in order
  };
  for (const Case& c : std::vector<Case>{
           {"a production token",
            organizations,
            std::nullopt,
            "Acme",
            {kPolarHost, kPolarHost, kPolarHost, kPolarHost}},
           {"a sandbox token",
            unknown,
            organizations,
            "Acme (sandbox)",
            {kPolarHost, kPolarSandbox, kPolarSandbox, kPolarSandbox, kPolarSandbox}},
           {"a token neither knows", unknown, unknown, "", {kPolarHost, kPolarSandbox}},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", kPolarHost, "/v1/organizations/", c.production);
    if (c.sandbox) fake().reply("GET", kPolarSandbox, "/v1/organizations/", *c.sandbox);
    probesAnswer(kPolarHost, 200, 200, 200);
    probesAnswer(kPolarSandbox, 200, 200, 200);
    if (c.account.empty()) {
      const MorviError error = thrownError([&] { connector.connect({{"token", "polar_oat_abc"}}); });
      EXPECT_EQ(error.kind(), Kind::auth);
      EXPECT_EQ(error.message(),
                "Polar refused the credentials: The access token provided is expired, revoked, malformed, or "
                "invalid for other reasons.");
    } else {
      const Connected connected = connector.connect({{"token", "polar_oat_abc"}});
      EXPECT_EQ(connected.account, c.account);
      EXPECT_EQ(connected.meta.at("env"), c.sandbox ? "sandbox" : "production");
    }
    std::vector<std::string> hosts;
    for (const auto& request : fake().requests()) hosts.push_back(request.host);
    EXPECT_EQ(hosts, c.hosts);
  }
}

TEST_F(PolarConnectTest, TheKeptEnvironmentIsAskedAndOldSourcesAreProduction) {
  struct Case {
    StringMap meta;
    const char* token;
    const char* host;
  };
  for (const Case& c : std::vector<Case>{
           {{{"env", "sandbox"}}, "polar_oat_abc", kPolarSandbox},
           {{{"env", "production"}}, "polar_oat_abc", kPolarHost},
           {{}, "polar_oat_abc", kPolarHost},
       }) {
    fake().reset();
    quietLists();
    fake().replyAlways("GET", kPolarSandbox, "/v1/organizations/", page(Json::array()));
    fake().replyAlways("GET", kPolarSandbox, "/v1/customers/", page(Json::array()));
    FetchContext ctx = at(c.meta);
    ctx.secrets = {{"token", c.token}};
    connector.listProjects(ctx);
    connector.fetch(project("org_1"), {query("new_customers", QueryKind::total)}, ctx);
    ASSERT_EQ(fake().requests().size(), 2u);
    for (const auto& request : fake().requests()) EXPECT_EQ(request.host, c.host);
  }
}

TEST_F(PolarConnectTest, ConnectFailures) {
  const MorviError empty = thrownError([&] { connector.connect({{"token", " \n"}}); });
  EXPECT_EQ(empty.kind(), Kind::invalid);
  EXPECT_EQ(empty.message(), "Paste a Polar organization access token.");
  EXPECT_TRUE(fake().requests().empty());
  expectConnectFailures(
      connector, kPolarHost, "/v1/organizations/", {{"token", "t"}},
      {
          {page(Json::array()), Kind::auth, "This token cannot see any Polar organization.", std::nullopt},
          {FakeReply::json({{"items", "none"}}), Kind::auth, "This token cannot see any Polar organization.",
           std::nullopt},
          {FakeReply::json({{"detail", "x"}}, 401), Kind::auth, "Polar refused the credentials: x",
           std::nullopt},
          {FakeReply::rateLimited("9"), Kind::rateLimited, "Polar is rate limiting requests.", 9},
          {FakeReply::json({{"error", "rate_limit hit"}}, 400), Kind::rateLimited,
           "Polar is rate limiting requests.", std::nullopt},
          {FakeReply::text("x", 503), Kind::provider, "Polar answered 503.", std::nullopt},
          {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON.",
           std::nullopt},
      });
  fake().reset();
  fake().reply("GET", kPolarHost, "/v1/organizations/", page({{{"id", "org_1"}}}));
  fake().reply("GET", kPolarHost, "/v1/orders/", FakeReply::connectionLost());
  EXPECT_EQ(thrownError([&] { connector.connect({{"token", "t"}}); }).kind(), Kind::network);
}

TEST_F(PolarConnectTest, PagesTellTheirLastPage) {
  struct Case {
    const char* name;
    Json reply;
    int64_t maxPage;
  };
  for (const Case& c : std::vector<Case>{
           {"no pagination", {{"items", Json::array()}}, 1},
           {"text", {{"pagination", {{"max_page", "3"}}}}, 3},
           {"fraction", {{"pagination", {{"max_page", 2.9}}}}, 2},
           {"not a number", {{"pagination", {{"max_page", "many"}}}}, 1},
           {"beyond 64 bits", {{"pagination", {{"max_page", 1e30}}}}, 1},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", kPolarHost, "/v1/orders/", FakeReply::json(c.reply));
    EXPECT_EQ(polar::page("/v1/orders/", {.base = "https://api.polar.sh", .token = "t"},
                          {{"organization_id", "org_1"}}, 4)
                  .maxPage,
              c.maxPage);
    EXPECT_EQ(fake().requests()[0].query, "limit=100&page=4&organization_id=org_1");
  }
}

TEST_F(PolarConnectTest, AnOrganizationListWithMorePagesSaysItShowsTheFirstOnly) {
  for (const int maxPage : {1, 3}) {
    SCOPED_TRACE(maxPage);
    fake().reset();
    fake().reply("GET", kPolarHost, "/v1/organizations/",
                 page({{{"id", "org_1"}, {"name", "Acme"}}, {{"id", "org_2"}, {"name", "Beta"}}}, maxPage));
    const Listing organizations = listed(connector, at());
    EXPECT_EQ(organizations.projects.size(), 2u);
    EXPECT_EQ(organizations.cutNotes,
              maxPage > 1 ? std::vector<std::string>{"Shows the first 2 organizations; there are more."}
                          : std::vector<std::string>{});
  }
}

TEST_F(PolarConnectTest, EveryOrganizationWithAnIdIsAProject) {
  fake().reply(
      "GET", kPolarHost, "/v1/organizations/",
      page({{{"id", "org_1"}, {"name", "Acme"}, {"slug", "acme"}, {"website", "https://Shop.Acme.COM"}},
            {{"id", 7}, {"name", "No id"}},
            {{"id", "org_2"}}}));
  const auto projects = connector.listProjects(at());
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].externalId, "org_1");
  EXPECT_EQ(projects[0].name, "Acme");
  EXPECT_EQ(projects[0].detail, "https://Shop.Acme.COM");
  EXPECT_EQ(projects[0].meta, (StringMap{{"slug", "acme"}, {"domain", "shop.acme.com"}}));
  EXPECT_EQ(projects[1].name, "Polar");
  EXPECT_EQ(projects[1].detail, "");
  EXPECT_EQ(projects[1].meta, (StringMap{{"slug", ""}}));

  ProjectRecord withSlug = project("org_1");
  withSlug.meta = {{"slug", "acme"}};
  EXPECT_EQ(connector.dashboardURL(withSlug, at().source), "https://polar.sh/dashboard/acme");
  EXPECT_EQ(connector.dashboardURL(project("org_2"), at().source), "https://polar.sh/dashboard");
  withSlug.meta = {{"slug", "a/../b"}};
  EXPECT_EQ(connector.dashboardURL(withSlug, at().source), "https://polar.sh/dashboard/a%2F..%2Fb");

  FetchContext tokenless = at();
  tokenless.secrets.clear();
  const MorviError error = thrownError([&] { connector.listProjects(tokenless); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The Polar token is missing.");
}

}  // namespace morvi::polar_test
