#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connectors/stores/appstore/app_store_fixture.h"
#include "core/engine/clock.h"
#include "core/support/crypto.h"
#include "core/support/pem.h"

namespace morvi::appstore_test {

constexpr const char* kNotAKey =
    "That does not look like a .p8 private key. Paste the whole file, including the BEGIN and END lines.";
constexpr const char* kIssuerMessage =
    "Paste the Issuer ID from the Team Keys page. Individual keys have none and cannot read sales reports.";
constexpr const char* kKeyIdMessage = "Paste the Key ID of the API key.";
constexpr const char* kVendorMessage =
    "The vendor number is digits only. It is shown in Payments and Financial Reports.";

class AppStoreConnectorTest : public AppStoreTest {
 protected:
  static StringMap fields(StringMap changes = {}) {
    StringMap form = {
        {"issuer", kIssuer}, {"keyId", kKeyId}, {"p8", p256Key().pkcs8Pem()}, {"vendor", kVendor}};
    for (auto& [id, value] : changes) form[id] = value;
    return form;
  }
  static Json app(const std::string& id, Json attributes) {
    return {{"type", "apps"}, {"id", id}, {"attributes", std::move(attributes)}};
  }
  static Json page(Json data, const std::optional<std::string>& next = std::nullopt) {
    Json reply = {{"data", std::move(data)}};
    if (next) reply["links"] = {{"self", "x"}, {"next", *next}};
    return reply;
  }
  std::vector<std::string> ids(const std::vector<RemoteProject>& projects) const {
    std::vector<std::string> out;
    for (const auto& project : projects) out.push_back(project.externalId);
    return out;
  }
};

TEST_F(AppStoreConnectorTest, ChecksTheFieldsInOrderBeforeTheKey) {
  struct Case {
    StringMap changes;
    std::string message;  // empty: the field passes
  };
  const std::string garbage = "not a key";
  const std::vector<Case> cases = {
      {{{"issuer", " \n57246542-96FE-1A63-E053-0824D011072A\n "}}, ""},
      {{{"issuer", "57246542-96fe-1a63-0824d011072a"}, {"keyId", "x"}}, kIssuerMessage},
      {{{"issuer", "57246542-96fe-1a63-e053-0824d011072g"}}, kIssuerMessage},
      {{{"keyId", "ABC1234"}}, kKeyIdMessage},
      {{{"keyId", "ABC12345"}}, ""},
      {{{"keyId", std::string(20, 'A')}}, ""},
      {{{"keyId", std::string(21, 'A')}}, kKeyIdMessage},
      {{{"keyId", "abc12345"}}, ""},
      {{{"keyId", "ABC-12345"}}, kKeyIdMessage},
      {{{"vendor", "1234"}, {"p8", garbage}}, kVendorMessage},
      {{{"vendor", "12345"}}, ""},
      {{{"vendor", "123456789012"}}, ""},
      {{{"vendor", "1234567890123"}}, kVendorMessage},
      {{{"vendor", "1234 5678"}}, kVendorMessage},
      {{{"vendor", "12345678 "}}, ""},
      {{{"vendor", "١٢٣٤٥٦"}}, kVendorMessage},
      {{{"p8", garbage}}, kNotAKey},
      {{{"p8", p256Key().traditionalPem()}}, kNotAKey},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().replyAlways("GET", kAppStoreHost, kSalesPath, FakeReply::text("", 404));
    if (c.message.empty()) {
      EXPECT_NO_THROW(connector.connect(fields(c.changes))) << testing::PrintToString(c.changes);
    } else {
      const MorviError error = thrownError([&] { connector.connect(fields(c.changes)); });
      EXPECT_EQ(error.kind(), MorviError::Kind::invalid);
      EXPECT_EQ(error.message(), c.message) << testing::PrintToString(c.changes);
      EXPECT_TRUE(fake().requests().empty());
    }
  }
}

TEST_F(AppStoreConnectorTest, ConnectProbesTwoDaysBackAndKeepsTheKeyInOneForm) {
  fake().reply("GET", kAppStoreHost, kSalesPath, FakeReply::text("", 404));
  std::string escaped;
  for (const char c : p256Key().pkcs8Pem()) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  const Connected connected = connector.connect(fields(
      {{"issuer", "57246542-96FE-1A63-E053-0824D011072A "}, {"keyId", "2x9r4hxf34"}, {"p8", escaped}}));
  EXPECT_EQ(connected.account, "App Store Connect 85123456");
  EXPECT_EQ(connected.meta, (StringMap{{"issuer", kIssuer}, {"keyId", kKeyId}, {"vendor", kVendor}}));
  EXPECT_EQ(connected.note, "Key works and can read sales reports. Numbers arrive a day late.");
  const std::string der = pemBlock(p256Key().pkcs8Pem())->der;
  EXPECT_EQ(connected.secrets, (StringMap{{"p8", "-----BEGIN PRIVATE KEY-----\n" + Crypto::base64(der) +
                                                     "\n-----END PRIVATE KEY-----"}}));
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  const TimeZone zone = Days::currentZone();
  const std::string probe = Days::string(Days::add(-2, Days::startOfDay(systemClock()(), zone), zone), zone);
  EXPECT_NE(sent[0].query.find("filter%5BreportDate%5D=" + probe + "&"), std::string::npos);
}

TEST_F(AppStoreConnectorTest, ConnectNamesTheAccountAfterTheReportsDeveloper) {
  fake().reply("GET", kAppStoreHost, kSalesPath,
               FakeReply::text(salesReport({{.sku = "A"}}, "Jane Doe Apps")));
  EXPECT_EQ(connector.connect(fields()).account, "Jane Doe Apps");
}

TEST_F(AppStoreConnectorTest, ConnectExplainsARefusedProbe) {
  expectConnectFailures(
      connector, kAppStoreHost, kSalesPath, fields(),
      {
          {FakeReply::json({{"errors", {{{"detail", "bad vendor"}}}}}, 400), MorviError::Kind::invalid,
           "App Store Connect does not accept that vendor number for this key.", std::nullopt},
          {FakeReply::text("", 401), MorviError::Kind::auth,
           "App Store Connect refused the key. Check the Issuer ID, the Key ID and the private key.",
           std::nullopt},
          {FakeReply::text("", 403), MorviError::Kind::auth,
           "This key cannot read sales reports. Sales reports need a team key with the Sales, Finance or "
           "Admin "
           "role.",
           std::nullopt},
          {FakeReply::rateLimited("30"), MorviError::Kind::rateLimited,
           "App Store Connect is rate limiting requests.", 30},
          {FakeReply::text("", 500), MorviError::Kind::provider, "App Store Connect answered 500.",
           std::nullopt},
      });
}

TEST_F(AppStoreConnectorTest, ListsAllAppsFirstThenEveryAppWithItsSku) {
  fake().reply("GET", kAppStoreHost, kAppsPath,
               FakeReply::json(page({app("1", {{"name", "Alpha"}, {"bundleId", "com.a"}, {"sku", "SKU-A"}}),
                                     app("2", {{"bundleId", "com.b"}}),
                                     app("3", Json::object()),
                                     app("4", {{"name", ""}, {"sku", 5}}),
                                     {{"id", "5"}},
                                     {{"attributes", {{"name", "No id"}}}}})));
  const auto projects = connector.listProjects(at());
  ASSERT_EQ(projects.size(), 5u);
  EXPECT_EQ(projects[0].externalId, "all");
  EXPECT_EQ(projects[0].name, "Dev Co (all apps)");
  EXPECT_EQ(projects[0].detail, "Every app of this vendor");
  EXPECT_TRUE(projects[0].meta.empty());
  EXPECT_EQ(projects[1].name, "Alpha");
  EXPECT_EQ(projects[1].detail, "com.a");
  EXPECT_EQ(projects[1].meta, (StringMap{{"sku", "SKU-A"}, {"bundleId", "com.a"}}));
  EXPECT_EQ(projects[2].name, "com.b");
  EXPECT_EQ(projects[3].name, "3");
  EXPECT_EQ(projects[3].meta, (StringMap{{"sku", ""}, {"bundleId", ""}}));
  EXPECT_EQ(projects[4].name, "");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "fields%5Bapps%5D=name%2CbundleId%2Csku&limit=200&sort=name");
  EXPECT_TRUE(sent[0].header("authorization")->starts_with("Bearer ey"));
}

TEST_F(AppStoreConnectorTest, FollowsNextLinksOnTheAPIHostForFivePagesAtMost) {
  fake().replyEachPage("GET", kAppStoreHost, kAppsPath, [](int answered) {
    const std::string id = std::to_string(answered + 1);
    return FakeReply::json(
        page({app(id, {{"name", "A"}})},
             "https://api.appstoreconnect.apple.com/v1/apps?cursor=M" + id + "&limit=200"));
  });
  const auto projects = connector.listProjects(at());
  EXPECT_EQ(projects.size(), 6u);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[1].query, "cursor=M1&limit=200");
  EXPECT_EQ(sent[1].header("authorization"), sent[0].header("authorization"));
}

TEST_F(AppStoreConnectorTest, AListingStoppedAtItsCapSaysHowManyAppsItShows) {
  // The envelope of the published "List apps" example
  // (https://developer.apple.com/documentation/appstoreconnectapi/get-v1-apps): "links" with the next
  // page's address and "meta.paging" (PagingInformation) with the total, here set per case.
  // Each page brings an app and a next address of its own, as the service pages.
  const auto paged = [](bool more, std::optional<int> total) {
    return [more, total](int answered) {
      const std::string id = std::to_string(answered + 1);
      const std::optional<std::string> next =
          more ? std::optional<std::string>("https://api.appstoreconnect.apple.com/v1/apps?cursor=" + id +
                                            "&limit=200")
               : std::nullopt;
      Json reply = page({app(id, {{"name", "A"}})}, next);
      if (total) reply["meta"] = {{"paging", {{"total", *total}, {"limit", 200}}}};
      return FakeReply::json(reply);
    };
  };
  struct Case {
    const char* name;
    std::function<FakeReply(int)> reply;
    std::vector<std::string> notes;
  };
  for (const Case& c : std::vector<Case>{
           {"counted", paged(true, 1234), {"Shows the first 5 of 1,234 apps."}},
           {"not counted", paged(true, std::nullopt), {"Shows the first 5 apps; there are more."}},
           {"whole", paged(false, 1), {}},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().replyEachPage("GET", kAppStoreHost, kAppsPath, c.reply);
    EXPECT_EQ(listed(connector, at()).cutNotes, c.notes);
  }
}

TEST_F(AppStoreConnectorTest, NeverSendsTheTokenToANextLinkElsewhere) {
  const std::vector<std::string> links = {
      "http://api.appstoreconnect.apple.com/v1/apps?cursor=Mg",
      "https://evil.example/v1/apps?cursor=Mg",
      "https://api.appstoreconnect.apple.com.evil.example/v1/apps",
      "https://user@api.appstoreconnect.apple.com/v1/apps",
      "https://api.appstoreconnect.apple.com:8443/v1/apps",
      "//evil.example/v1/apps",
      "/v1/apps?cursor=Mg",
      "not an address at all",
  };
  for (const auto& link : links) {
    fake().reset();
    fake().reply("GET", kAppStoreHost, kAppsPath, FakeReply::json(page({app("1", {{"name", "A"}})}, link)));
    fake().replyAlways("GET", "evil.example", "/v1/apps", FakeReply::json(page(Json::array())));
    EXPECT_EQ(ids(connector.listProjects(at())), (std::vector<std::string>{"all", "1"})) << link;
    EXPECT_EQ(fake().requests().size(), 1u) << link;
  }
}

TEST_F(AppStoreConnectorTest, AKeyWithoutTheAppListKeepsTheAllAppsEntry) {
  fake().reply("GET", kAppStoreHost, kAppsPath,
               FakeReply::json(
                   page({app("1", {{"name", "A"}})}, "https://api.appstoreconnect.apple.com/v1/apps?c=2")));
  fake().reply("GET", kAppStoreHost, kAppsPath, FakeReply::text("", 403));
  EXPECT_EQ(ids(connector.listProjects(at())), (std::vector<std::string>{"all", "1"}));

  fake().reset();
  fake().reply("GET", kAppStoreHost, kAppsPath, FakeReply::text("", 403));
  EXPECT_EQ(ids(connector.listProjects(at())), (std::vector<std::string>{"all"}));
}

TEST_F(AppStoreConnectorTest, ListingFailuresAreThrown) {
  const std::vector<ExpectedError> cases = {
      {FakeReply::text("", 401), MorviError::Kind::auth,
       "App Store Connect refused the key. Check the Issuer ID, the Key ID and the private key.",
       std::nullopt},
      {FakeReply::text("", 500), MorviError::Kind::provider, "App Store Connect answered 500.", std::nullopt},
      {FakeReply::text("<html>"), MorviError::Kind::provider, "The provider sent a reply that is not JSON.",
       std::nullopt},
      {FakeReply::json(Json::array()), MorviError::Kind::provider, "The provider sent an unexpected reply.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().reply("GET", kAppStoreHost, kAppsPath,
                 FakeReply::json(
                     page({app("1", {{"name", "A"}})}, "https://api.appstoreconnect.apple.com/v1/apps?c=2")));
    fake().reply("GET", kAppStoreHost, kAppsPath, c.reply);
    expectError(thrownError([&] { connector.listProjects(at()); }), c);
  }
  FetchContext keyless = at();
  keyless.secrets.clear();
  EXPECT_EQ(thrownError([&] { connector.listProjects(keyless); }).message(),
            "The App Store Connect key is missing.");
}

TEST_F(AppStoreConnectorTest, DashboardPages) {
  EXPECT_EQ(connector.dashboardURL(project("all"), {}), "https://appstoreconnect.apple.com/trends");
  EXPECT_EQ(connector.dashboardURL(project("1234567"), {}),
            "https://appstoreconnect.apple.com/apps/1234567/distribution");
  EXPECT_EQ(connector.dashboardURL(project("a/b"), {}),
            "https://appstoreconnect.apple.com/apps/a%2Fb/distribution");
}

TEST_F(AppStoreConnectorTest, SkuComesFromTheProjectTheCacheOrTheService) {
  ProjectRecord known = project("111");
  known.meta = {{"sku", "SKU-K"}};
  EXPECT_EQ(appstore::sku(known, "t", *cache), "SKU-K");
  EXPECT_FALSE(cache->kv("appstore:sku:111"));

  cache->setKV("appstore:sku:222", "SKU-C");
  ProjectRecord emptyMeta = project("222");
  emptyMeta.meta = {{"sku", ""}};
  EXPECT_EQ(appstore::sku(emptyMeta, "t", *cache), "SKU-C");
  EXPECT_TRUE(fake().requests().empty());

  fake().reply("GET", kAppStoreHost, "/v1/apps/3%2F3",
               FakeReply::json({{"data", {{"id", "3/3"}, {"attributes", {{"sku", "SKU-S"}}}}}}));
  EXPECT_EQ(appstore::sku(project("3/3"), "t", *cache), "SKU-S");
  EXPECT_EQ(cache->kv("appstore:sku:3/3"), "SKU-S");
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "fields%5Bapps%5D=sku");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer t");
}

TEST_F(AppStoreConnectorTest, SkuFailuresStoreNothing) {
  const std::string noSku = "App Store Connect did not say which SKU this app has.";
  const std::vector<ExpectedError> cases = {
      {FakeReply::json({{"data", {{"attributes", {{"sku", ""}}}}}}), MorviError::Kind::provider, noSku,
       std::nullopt},
      {FakeReply::json({{"data", {{"attributes", {{"sku", 7}}}}}}), MorviError::Kind::provider, noSku,
       std::nullopt},
      {FakeReply::json({{"data", nullptr}}), MorviError::Kind::provider, noSku, std::nullopt},
      {FakeReply::text("", 403), MorviError::Kind::auth,
       "This key cannot read this app. Sales reports need a team key with the Sales, Finance or Admin role.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().reply("GET", kAppStoreHost, "/v1/apps/9", c.reply);
    expectError(thrownError([&] { appstore::sku(project("9"), "t", *cache); }), c);
    EXPECT_FALSE(cache->kv("appstore:sku:9"));
  }
}

}  // namespace morvi::appstore_test
