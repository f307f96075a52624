#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "connectors/payments/dodo/dodo_fixture.h"
#include "support/thrown_error.h"

namespace morvi::dodo_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

const dodo::Access kLiveAccess{.base = dodo::kLive, .key = "k"};

Json brand(Json id, Json name, Json extra = Json::object()) {
  Json item = {{"brand_id", std::move(id)}, {"name", std::move(name)}};
  item.update(extra);
  return item;
}

// Payments of the page numbered `page`, each with an id of its own.
Json fullPage(int count, int page = 0) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i) {
    items.push_back({{"payment_id", "pay_" + std::to_string(page) + "_" + std::to_string(i)}});
  }
  return items;
}

using DodoConnectTest = DodoTest;

TEST_F(DodoConnectTest, TheKeyChoosesTheTestOrTheLiveAPI) {
  struct Case {
    const char* pasted;
    const char* key;
    const char* host;
    const char* env;
  };
  for (const Case& c : std::vector<Case>{
           {"sk_test_123\n", "sk_test_123", kDodoTest, "test"},
           {"test_and_live", "test_and_live", kDodoLive, "live"},
           {"Test_key", "Test_key", kDodoLive, "live"},
           {"plain", "plain", kDodoLive, "live"},
       }) {
    SCOPED_TRACE(c.pasted);
    fake().reset();
    fake().reply("GET", c.host, "/brands", page(Json::array()));
    const Connected connected = connector.connect({{"key", c.pasted}});
    EXPECT_EQ(connected.secrets, (StringMap{{"key", c.key}}));
    EXPECT_EQ(connected.meta, (StringMap{{"env", c.env}}));
    ASSERT_EQ(fake().requests().size(), 1u);
    EXPECT_EQ(fake().requests()[0].host, c.host);
    EXPECT_EQ(fake().requests()[0].query, "");
    EXPECT_EQ(fake().requests()[0].header("authorization"), std::string("Bearer ") + c.key);
  }
}

TEST_F(DodoConnectTest, AKeyTheLiveAPIRefusesIsTriedOnceInTestMode) {
  // GET /brands of https://docs.dodopayments.com/api-reference/brands/list-brands (trimmed).
  const FakeReply brands = FakeReply::json({{"items",
                                             {{{"brand_id", "bus_2Ymp3FwAkw5rHn3Fq1Rfd"},
                                               {"business_id", "bus_2Ymp3FwAkw5rHn3Fq1Rfd"},
                                               {"enabled", true},
                                               {"name", "Acme"},
                                               {"statement_descriptor", "ACME"},
                                               {"url", "https://acme.example"},
                                               {"verification_enabled", true},
                                               {"verification_status", "Success"}}}}});
  const FakeReply refused = FakeReply::text("", 401);
  struct Case {
    const char* name;
    FakeReply live;
    std::optional<FakeReply> test;
    std::optional<std::string> env;  // none when connecting fails
    std::vector<std::string> hosts;
  };
  for (const Case& c : std::vector<Case>{
           {"a live key", brands, std::nullopt, "live", {kDodoLive}},
           {"a test mode key", refused, brands, "test", {kDodoLive, kDodoTest}},
           {"a key neither mode knows", refused, refused, std::nullopt, {kDodoLive, kDodoTest}},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", kDodoLive, "/brands", c.live);
    if (c.test) fake().reply("GET", kDodoTest, "/brands", *c.test);
    if (c.env) {
      const Connected connected = connector.connect({{"key", "0f8d3c2e.UbUqHNKp"}});
      EXPECT_EQ(connected.meta, (StringMap{{"env", *c.env}}));
      EXPECT_EQ(connected.account, "Acme");
    } else {
      const MorviError error = thrownError([&] { connector.connect({{"key", "0f8d3c2e.UbUqHNKp"}}); });
      EXPECT_EQ(error.kind(), Kind::auth);
      EXPECT_EQ(error.message(), "Dodo Payments refused the credentials.");
    }
    std::vector<std::string> hosts;
    for (const auto& request : fake().requests()) hosts.push_back(request.host);
    EXPECT_EQ(hosts, c.hosts);
  }
}

TEST_F(DodoConnectTest, TheKeptModeIsAskedAndOldSourcesFollowTheKey) {
  struct Case {
    StringMap meta;
    const char* key;
    const char* host;
  };
  for (const Case& c : std::vector<Case>{
           {{{"env", "test"}}, "0f8d3c2e.UbUqHNKp", kDodoTest},
           {{{"env", "live"}}, "sk_test_123", kDodoLive},
           {{}, "0f8d3c2e.UbUqHNKp", kDodoLive},
           {{}, "sk_test_123", kDodoTest},
       }) {
    fake().reset();
    for (const char* host : {kDodoLive, kDodoTest}) {
      for (const char* path : {"/brands", "/customers"})
        fake().replyAlways("GET", host, path, page(Json::array()));
    }
    FetchContext ctx = at(c.meta);
    ctx.secrets = {{"key", c.key}};
    connector.listProjects(ctx);
    connector.fetch(project("all"), {query("new_customers", QueryKind::total)}, ctx);
    ASSERT_EQ(fake().requests().size(), 2u);
    for (const auto& request : fake().requests()) EXPECT_EQ(request.host, c.host);
  }
}

TEST_F(DodoConnectTest, TheAccountIsTheTypedNameElseTheBusinessBrand) {
  struct Case {
    const char* name;
    StringMap fields;
    Json brands;
    std::string account;
    std::string note;
  };
  const Json two = {brand("br_1", "Side Brand"),
                    brand("bus_1", "Main Co", {{"archived_at", "2025-01-01T00:00:00Z"}})};
  for (const Case& c : std::vector<Case>{
           {"typed", {{"name", "  Acme Inc\t"}}, two, "Acme Inc", "Key works. 2 brands found."},
           {"blank name", {{"name", "   "}}, two, "Main Co", "Key works. 2 brands found."},
           {"no bus_ brand",
            {},
            {brand("br_1", "Side Brand"), brand("br_2", "Other")},
            "Side Brand",
            "Key works. 2 brands found."},
           {"one brand without a name",
            {},
            {brand("bus_1", 7)},
            "Dodo Payments",
            "Key works. 1 brand found."},
           {"no brands", {}, Json::array(), "Dodo Payments", "Key works. 0 brands found."},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().reply("GET", kDodoLive, "/brands", page(c.brands));
    StringMap fields = c.fields;
    fields["key"] = "dodo_key";
    const Connected connected = connector.connect(fields);
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
  }
}

TEST_F(DodoConnectTest, ConnectFailures) {
  for (const char* key : {"", " \n "}) {
    const MorviError error = thrownError([&] { connector.connect({{"key", key}}); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), "Paste a Dodo Payments API key.");
  }
  EXPECT_TRUE(fake().requests().empty());
  expectConnectFailures(
      connector, kDodoLive, "/brands", {{"key", "k"}},
      {
          {FakeReply::json({{"message", "Invalid key"}}, 401), Kind::auth,
           "Dodo Payments refused the credentials: Invalid key", std::nullopt},
          {FakeReply::rateLimited("7"), Kind::rateLimited, "Dodo Payments is rate limiting requests.", 7},
          {FakeReply::text("oops", 500), Kind::provider, "Dodo Payments answered 500.", std::nullopt},
          {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON.",
           std::nullopt},
          {FakeReply::json("text"), Kind::provider, "The provider sent an unexpected reply.", std::nullopt},
      });
}

TEST_F(DodoConnectTest, ProjectsAreTheBusinessThenItsLiveBrands) {
  fake().reply(
      "GET", kDodoLive, "/brands",
      page({brand("bus_1", "Main Co", {{"url", "https://Main.Example.com/shop"}, {"archived_at", nullptr}}),
            brand("br_2", "Gone", {{"archived_at", "2025-01-01T00:00:00Z"}}), brand(5, "No id"),
            brand("br_3", nullptr), brand("br_4", "Plain")}));
  const auto projects = connector.listProjects(at());
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0].externalId, "all");
  EXPECT_EQ(projects[0].name, "Acme (all brands)");
  EXPECT_EQ(projects[0].detail, "Every brand in this business");
  EXPECT_EQ(projects[1].externalId, "bus_1");
  EXPECT_EQ(projects[1].detail, "https://Main.Example.com/shop");
  EXPECT_EQ(projects[1].meta, (StringMap{{"domain", "main.example.com"}}));
  EXPECT_EQ(projects[2].name, "Plain");
  EXPECT_EQ(projects[2].detail, "Brand");
  EXPECT_TRUE(projects[2].meta.empty());
  EXPECT_EQ(connector.dashboardURL(project("bus_1"), at().source),
            connector.dashboardURL(project("all"), at().source));

  FetchContext keyless = at();
  keyless.secrets.clear();
  const MorviError error = thrownError([&] { connector.listProjects(keyless); });
  EXPECT_EQ(error.kind(), Kind::auth);
  EXPECT_EQ(error.message(), "The Dodo Payments key is missing.");
}

using DodoListTest = DodoTest;

TEST_F(DodoListTest, PagesFromZeroUntilAShortPageOrTheCap) {
  struct Case {
    const char* name;
    std::vector<Json> pages;
    size_t items;
    ListingStop stop;
    size_t requests;
  };
  for (const Case& c : std::vector<Case>{
           {"one short page", {fullPage(37)}, 37, ListingStop::whole, 1},
           {"a full page, then an empty one", {fullPage(100), Json::array()}, 100, ListingStop::whole, 2},
           {"items not a list of objects", {Json{1, 2}}, 0, ListingStop::whole, 1},
           // A service that ignores the page size: the first 100 are kept and the reading ends.
           {"a page larger than asked for", {fullPage(250), fullPage(100)}, 100, ListingStop::overfull, 1},
           {"a full page, then a larger one",
            {fullPage(100), fullPage(101, 1)},
            200,
            ListingStop::overfull,
            2},
           // A service that ignores the page number: its payments are taken once.
           {"the same page again",
            {fullPage(100), fullPage(100), fullPage(100)},
            100,
            ListingStop::repeated,
            2},
           {"a page of payments already taken",
            {fullPage(100), fullPage(100, 1), fullPage(40, 1), fullPage(100, 2)},
            200,
            ListingStop::repeated,
            3},
       }) {
    SCOPED_TRACE(c.name);
    fake().reset();
    for (const Json& items : c.pages) fake().reply("GET", kDodoLive, "/payments", page(items));
    const auto listed = dodo::list("/payments", "payment_id", kLiveAccess, {{"status", "succeeded"}}, 30);
    EXPECT_EQ(listed.items.size(), c.items);
    EXPECT_EQ(listed.stop, c.stop);
    EXPECT_EQ(fake().requests().size(), c.requests);
  }
  fake().reset();
  fake().replyEachPage("GET", kDodoLive, "/payments",
                       [](int answered) { return page(fullPage(100, answered)); });
  const auto capped = dodo::list("/payments", "payment_id", kLiveAccess, {{"status", "succeeded"}}, 30);
  EXPECT_EQ(capped.items.size(), 3000u);
  EXPECT_EQ(capped.stop, ListingStop::cap);
  ASSERT_EQ(fake().requests().size(), 30u);
  EXPECT_EQ(fake().requests()[2].query, "status=succeeded&page_size=100&page_number=2");
}

using DodoSettlementTest = DodoTest;

Json settled(Json amount, Json currency) {
  Json payment = {{"payment_id", "p"}};
  if (!amount.is_null()) payment["settlement_amount"] = amount;
  if (!currency.is_null()) payment["settlement_currency"] = currency;
  return payment;
}

TEST_F(DodoSettlementTest, CachedSettlementsNeedNoRequest) {
  cache->setKV("dodo:pay:pay_a", "5400.0|USD");
  cache->setKV("dodo:pay:pay_b", "12.5|EUR|");
  cache->setKV("dodo:pay:pay_c", "5400.0");
  cache->setKV("dodo:pay:pay_d", "lots|USD");
  const auto found = dodo::settlements({"pay_a", "pay_b", "pay_c", "pay_d"}, kLiveAccess, *cache);
  EXPECT_EQ(found,
            (std::map<std::string, dodo::Settlement>{{"pay_a", {5400, "USD"}}, {"pay_b", {12.5, "EUR"}}}));
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(DodoSettlementTest, LookupsAreKeptOnlyWhenTheyGiveAnAmountAndACurrency) {
  struct Case {
    const char* id;
    FakeReply reply;
    std::optional<std::string> kept;
  };
  for (const Case& c : std::vector<Case>{
           {"pay_ok", FakeReply::json(settled(5400, "USD")), "5400.0|USD"},
           {"pay_text", FakeReply::json(settled("5400", "USD")), "5400.0|USD"},
           {"pay_frac", FakeReply::json(settled(12.25, "EUR")), "12.25|EUR"},
           {"pay_nocur", FakeReply::json(settled(5400, nullptr)), std::nullopt},
           {"pay_numcur", FakeReply::json(settled(5400, 840)), std::nullopt},
           {"pay_404", FakeReply::json({{"message", "not found"}}, 404), std::nullopt},
           {"pay_201", FakeReply::json(settled(1, "USD"), 201), std::nullopt},
           {"pay_html", FakeReply::text("<html>"), std::nullopt},
           {"pay_lost", FakeReply::connectionLost(), std::nullopt},
       }) {
    SCOPED_TRACE(c.id);
    fake().reset();
    fake().reply("GET", kDodoLive, std::string("/payments/") + c.id, c.reply);
    const auto found = dodo::settlements({c.id}, kLiveAccess, *cache);
    EXPECT_EQ(found.contains(c.id), c.kept.has_value());
    EXPECT_EQ(cache->kv(std::string("dodo:pay:") + c.id), c.kept);
    ASSERT_EQ(fake().requests().size(), 1u);
    EXPECT_EQ(fake().requests()[0].header("authorization"), "Bearer k");
  }
  // A failed lookup is tried again on the next call.
  fake().reset();
  dodo::settlements({"pay_404"}, kLiveAccess, *cache);
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(DodoSettlementTest, PaymentIdsArePercentEncodedInThePath) {
  fake().reply("GET", kDodoTest, "/payments/pay%2F..%2Fbrands%3Fx%3D1%20%23",
               FakeReply::json(settled(100, "USD")));
  const auto found = dodo::settlements({"pay/../brands?x=1 #"}, dodo::access("k", "test"), *cache);
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].path, "/payments/pay%2F..%2Fbrands%3Fx%3D1%20%23");
  EXPECT_EQ(fake().requests()[0].query, "");
  EXPECT_EQ(found.size(), 1u);
}

TEST_F(DodoSettlementTest, At120LookupsACallTheRestWaitForTheNext) {
  std::vector<std::string> ids;
  for (int i = 0; i < 130; ++i) {
    ids.push_back("pay_" + std::to_string(i));
    fake().replyAlways("GET", kDodoLive, "/payments/" + ids.back(), FakeReply::json(settled(i, "USD")));
  }
  ids.push_back("pay_0");  // a repeated id is asked for once
  EXPECT_EQ(dodo::settlements(ids, kLiveAccess, *cache).size(), 120u);
  EXPECT_EQ(fake().requests().size(), 120u);
  EXPECT_EQ(cache->kv("dodo:pay:pay_119"), "119.0|USD");
  EXPECT_EQ(cache->kv("dodo:pay:pay_120"), std::nullopt);
  EXPECT_EQ(dodo::settlements(ids, kLiveAccess, *cache).size(), 130u);
  EXPECT_EQ(fake().requests().size(), 130u);
}

TEST_F(DodoSettlementTest, ANewBatchStartsOnlyWhenTheLastOneHasEnded) {
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) {
    ids.push_back("pay_" + std::to_string(i));
    fake().replyAlways("GET", kDodoLive, "/payments/" + ids.back(), FakeReply::never());
  }
  std::thread lookups([&] { dodo::settlements(ids, kLiveAccess, *cache); });
  ASSERT_TRUE(fake().waitForRequests(8));
  EXPECT_EQ(fake().requests().size(), 8u);
  fake().reset();  // the eight end unanswered; only then is the ninth asked for
  lookups.join();
  ASSERT_EQ(fake().requests().size(), 1u);
  EXPECT_EQ(fake().requests()[0].path, "/payments/pay_8");
}

}  // namespace morvi::dodo_test
