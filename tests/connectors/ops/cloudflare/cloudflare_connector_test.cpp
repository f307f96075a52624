#include "connectors/ops/cloudflare/cloudflare_connector.h"

#include <gtest/gtest.h>

#include <functional>

#include "connectors/ops/cloudflare/cloudflare_api.h"
#include "connectors/ops/ops_connector_test.h"

namespace morvi::cloudflare_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

constexpr const char* kHost = "api.cloudflare.com";
constexpr const char* kZones = "/client/v4/zones";

Json zone(int i) {
  return {{"id", "z" + std::to_string(i)},
          {"name", "site" + std::to_string(i) + ".com"},
          {"account", {{"id", "acc"}, {"name", "Acme"}}},
          {"plan", {{"name", "Free Website"}}}};
}

Json zonesPage(int count, std::optional<Json> totalPages = 1, int first = 1) {
  Json result = Json::array();
  for (int i = first; i < first + count; ++i) result.push_back(zone(i));
  Json page{{"result", result}};
  if (totalPages) page["result_info"] = {{"total_pages", *totalPages}};
  return page;
}

// Every page of the zone list: 50 zones of its own.
void replyZonePages(const std::optional<Json>& totalPages) {
  FakeProvider::shared().replyEachPage("GET", kHost, kZones, [totalPages](int answered) {
    return FakeReply::json(zonesPage(50, totalPages, 1 + 50 * answered));
  });
}

class CloudflareConnectorTest : public OpsConnectorTest {
 protected:
  CloudflareConnectorTest()
      : OpsConnectorTest("src-cf", Provider::cloudflare, {{"token", "cf-token"}}, "p") {}

  CloudflareConnector connector;
};

TEST_F(CloudflareConnectorTest, ConnectRefusesAnEmptyTokenAndTheGlobalKeyUnasked) {
  const std::string global =
      "That looks like the Global API key, which can change everything in the account. Create an API token "
      "with Zone, Analytics, Read and Zone, Zone, Read instead.";
  expectError(thrownError([&] {
                connector.connect({{"token", " \n"}});
              }),
              {{}, Kind::invalid, "Paste a Cloudflare API token."});
  expectError(thrownError([&] { connector.connect({}); }),
              {{}, Kind::invalid, "Paste a Cloudflare API token."});
  expectError(thrownError([&] {
                connector.connect({{"token", std::string(37, 'a') + "\n"}});
              }),
              {{}, Kind::invalid, global});
  EXPECT_TRUE(fake().requests().empty());

  // Anything else that is not exactly 37 lower-case hexadecimal digits goes on to the probe.
  fake().replyAlways("GET", kHost, kZones, FakeReply::json(zonesPage(1)));
  for (const std::string& token : {std::string(36, 'a'), std::string(38, 'a'), std::string(36, 'a') + "A"}) {
    EXPECT_EQ(connector.connect({{"token", token}}).note, "Token reads 1 zone.");
  }
  EXPECT_EQ(fake().requests().size(), 3u);
}

TEST_F(CloudflareConnectorTest, ConnectCountsTheFirstPage) {
  struct Case {
    Json page;
    std::string account;
    std::string note;
  };
  Json noAccount = zonesPage(2);
  noAccount["result"][0].erase("account");
  Json noName = zonesPage(49);
  noName["result"][0]["account"].erase("name");
  const Case cases[] = {
      {zonesPage(50, 3), "Acme", "Token reads 50 or more zones."},
      {noName, "Cloudflare", "Token reads 49 zones."},
      {noAccount, "Cloudflare", "Token reads 2 zones."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kHost, kZones, FakeReply::json(c.page));
    const Connected connected = connector.connect({{"token", " cf-token\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"token", "cf-token"}}));
    EXPECT_TRUE(connected.meta.empty());
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "per_page=50&page=1");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer cf-token");
  }
  expectConnectFailures(
      connector, kHost, kZones, {{"token", "cf-token"}},
      {{FakeReply::json(zonesPage(0)), Kind::invalid,
        "This token sees no zones. Give it Zone, Zone, Read and Zone, Analytics, Read on at least one zone."},
       {FakeReply::json({{"message", "Over Quota for today"}}, 403), Kind::rateLimited,
        "Cloudflare is rate limiting requests."},
       {FakeReply::json({{"error", "Invalid token"}}, 403), Kind::auth,
        "Cloudflare refused the credentials: Invalid token"},
       {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON."},
       {FakeReply::json(Json::array()), Kind::provider, "The provider sent an unexpected reply."}});
}

TEST_F(CloudflareConnectorTest, ZonesPageUntilTheLastOrTheLimit) {
  struct Case {
    std::optional<Json> totalPages;
    int maxPages;
    size_t requests;
  };
  const Case cases[] = {{3, 10, 3},      {"3", 10, 3}, {std::nullopt, 10, 1},
                        {"many", 10, 1}, {40, 10, 10}, {40, 1, 1}};
  for (const Case& c : cases) {
    fake().reset();
    replyZonePages(c.totalPages);
    EXPECT_EQ(cloudflare::zones("t", c.maxPages).zones.size(), 50 * c.requests);
    const auto sent = fake().requests();
    ASSERT_EQ(sent.size(), c.requests);
    EXPECT_EQ(sent.back().query, "per_page=50&page=" + std::to_string(c.requests));
  }

  // A service that ignores the page number lists its zones once.
  fake().reset();
  fake().replyAlways("GET", kHost, kZones, FakeReply::json(zonesPage(50, 3)));
  const cloudflare::ZoneList repeated = cloudflare::zones("t", 10);
  EXPECT_EQ(repeated.zones.size(), 50u);
  EXPECT_TRUE(repeated.cut);
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(CloudflareConnectorTest, ZonesPageByTheTotalCountWhenNoPageCountCame) {
  // The "result_info" of the published zone list example
  // (https://developers.cloudflare.com/api/resources/zones/methods/list/), which has no
  // "total_pages", with its counts set for three pages of 50.
  fake().replyEachPage("GET", kHost, kZones, [](int answered) {
    Json page = zonesPage(50, std::nullopt, 1 + 50 * answered);
    page["result_info"] = {{"count", 50}, {"page", answered + 1}, {"per_page", 50}, {"total_count", 120}};
    return FakeReply::json(page);
  });
  EXPECT_EQ(cloudflare::zones("t", 10).zones.size(), 150u);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.back().query, "per_page=50&page=3");
}

TEST_F(CloudflareConnectorTest, ProjectsAreZonesWithAnIdAndAName) {
  Json page = zonesPage(5);
  page["result"][1].erase("name");
  page["result"][2]["id"] = 7;
  page["result"][3].erase("plan");
  page["result"][3].erase("account");
  page["result"][4]["name"] = "localhost";
  fake().reply("GET", kHost, kZones, FakeReply::json(page));
  const auto projects = connector.listProjects(at());
  EXPECT_EQ(projects, (std::vector<RemoteProject>{
                          {"z1", "site1.com", "Free Website", {{"domain", "site1.com"}, {"account", "acc"}}},
                          {"z4", "site4.com", "", {{"domain", "site4.com"}}},
                          {"z5", "localhost", "Free Website", {{"account", "acc"}}},
                      }));

  ProjectRecord record = project("z1");
  record.meta = projects[0].meta;
  EXPECT_EQ(connector.dashboardURL(record, {}),
            "https://dash.cloudflare.com/acc/site1.com/analytics/traffic");
  record.meta = projects[2].meta;
  EXPECT_EQ(connector.dashboardURL(record, {}), "https://dash.cloudflare.com/");

  fake().reset();
  replyZonePages(12);
  EXPECT_EQ(connector.listProjects(at()).size(), 500u);

  FetchContext noToken = at();
  noToken.secrets.clear();
  expectError(thrownError([&] { connector.listProjects(noToken); }),
              {{}, Kind::auth, "The Cloudflare token is missing."});
}

TEST_F(CloudflareConnectorTest, AListingStoppedAtItsCapSaysHowManyZonesItShows) {
  // The "result_info" of the published zone list example
  // (https://developers.cloudflare.com/api/resources/zones/methods/list/), with its counts set for
  // the accounts of each case.
  using Pages = std::function<Json(int answered)>;
  const auto counted = [](int total) -> Pages {
    return [total](int answered) {
      Json page = zonesPage(50, std::nullopt, 1 + 50 * answered);
      page["result_info"] = {{"count", 50}, {"page", answered + 1}, {"per_page", 50}, {"total_count", total}};
      return page;
    };
  };
  const auto paged = [](int totalPages) -> Pages {
    return [totalPages](int answered) { return zonesPage(50, totalPages, 1 + 50 * answered); };
  };
  struct Case {
    const char* name;
    Pages page;
    size_t requests;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"counted beyond the cap", counted(1234), 10, {"Shows the first 500 of 1,234 zones."}},
      {"pages beyond the cap", paged(12), 10, {"Shows the first 500 zones; there are more."}},
      {"counted within the cap", counted(120), 3, {}},
      {"exactly the cap", paged(10), 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().replyEachPage("GET", kHost, kZones, [&c](int answered) { return FakeReply::json(c.page(answered)); });
    const Listing listing = listed(connector, at());
    EXPECT_EQ(listing.projects.size(), 50 * c.requests);
    EXPECT_EQ(fake().requests().size(), c.requests);
    EXPECT_EQ(listing.cutNotes, c.notes);
  }
}

}  // namespace morvi::cloudflare_test
