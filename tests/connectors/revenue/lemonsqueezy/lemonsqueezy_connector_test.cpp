#include <gtest/gtest.h>

#include "connectors/revenue/lemonsqueezy/lemonsqueezy_api.h"
#include "connectors/revenue/lemonsqueezy/lemonsqueezy_fixture.h"

namespace morvi::lemonsqueezy_test {

using namespace morvi::test;

using Kind = MorviError::Kind;

TEST_F(LemonSqueezyTest, DescribesTheStoreMetrics) {
  const ProviderInfo& info = connector.info();
  EXPECT_EQ(info.id, "lemonsqueezy");
  EXPECT_EQ(info.name, "Lemon Squeezy");
  std::vector<std::string> ids;
  for (const MetricDef& metric : info.metrics) ids.push_back(metric.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"gross_volume", "orders", "refunds", "new_customers",
                                           "active_subscriptions", "mrr"}));
  EXPECT_TRUE(info.metric("refunds")->lowerIsBetter);
  EXPECT_EQ(info.limits.minIntervalMinutes, 5);
  EXPECT_EQ(info.fields.at(0).placeholder, "Paste the key");
  EXPECT_EQ(connector.dashboardURL(project(), SourceRecord{}), "https://app.lemonsqueezy.com/dashboard");
}

TEST_F(LemonSqueezyTest, ConnectNamesTheAccountAndCountsStores) {
  struct Case {
    Json me;
    std::vector<std::pair<std::string, Json>> stores;
    std::string account;
    std::string note;
  };
  const Json ann{{"data", {{"attributes", {{"name", "Ann"}}}}}};
  Json test = ann;
  test["meta"] = {{"test_mode", true}};
  Json textTest = ann;
  textTest["meta"] = {{"test_mode", "true"}};
  const std::vector<Case> cases{
      {ann, {{"1", {{"name", "Shop"}}}}, "Shop", "Key works. 1 store found."},
      {ann, {{"1", Json::object()}}, "Ann", "Key works. 1 store found."},
      {Json::object(), {{"1", Json::object()}}, "Lemon Squeezy", "Key works. 1 store found."},
      {ann, {{"1", {{"name", "A"}}}, {"2", {{"name", "B"}}}}, "Ann", "Key works. 2 stores found."},
      {test,
       {{"1", {{"name", "Shop"}}}},
       "Shop",
       "Key works. 1 store found. This is a test mode key, so the numbers are test data."},
      {textTest, {{"1", {{"name", "Shop"}}}}, "Shop", "Key works. 1 store found."},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kLemonHost, "/v1/users/me", FakeReply::json(c.me));
    fake().reply("GET", kLemonHost, "/v1/stores", listing(c.stores));
    const Connected connected = connector.connect({{"key", " ls-key\n"}});
    EXPECT_EQ(connected.account, c.account);
    EXPECT_EQ(connected.note, c.note);
    EXPECT_EQ(connected.secrets, (StringMap{{"key", "ls-key"}}));
    EXPECT_TRUE(connected.meta.empty());
  }
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].query, "");
  EXPECT_EQ(sent[1].query, "page%5Bnumber%5D=1&page%5Bsize%5D=100");
  for (const auto& request : sent) {
    EXPECT_EQ(request.header("authorization"), "Bearer ls-key");
    EXPECT_EQ(request.header("accept"), "application/vnd.api+json");
    EXPECT_EQ(request.header("content-type"), "application/vnd.api+json");
  }
}

TEST_F(LemonSqueezyTest, ConnectFailures) {
  expectError(thrownError([&] {
                connector.connect({{"key", " \n"}});
              }),
              {{}, Kind::invalid, "Paste a Lemon Squeezy API key.", std::nullopt});
  EXPECT_TRUE(fake().requests().empty());

  fake().reply("GET", kLemonHost, "/v1/users/me", FakeReply::json(Json::object()));
  fake().reply("GET", kLemonHost, "/v1/stores", listing({}));
  expectError(thrownError([&] {
                connector.connect({{"key", "ls-key"}});
              }),
              {{}, Kind::auth, "This key cannot see any Lemon Squeezy store.", std::nullopt});

  expectConnectFailures(
      connector, kLemonHost, "/v1/users/me", {{"key", "ls-key"}},
      {{FakeReply::json({{"errors", Json::array()}, {"message", "Unauthenticated."}}, 401), Kind::auth,
        "Lemon Squeezy refused the credentials: Unauthenticated.", std::nullopt},
       {FakeReply::rateLimited("15"), Kind::rateLimited, "Lemon Squeezy is rate limiting requests.", 15},
       {FakeReply::json({}, 500), Kind::provider, "Lemon Squeezy answered 500.", std::nullopt},
       // A JSON:API error body of https://docs.lemonsqueezy.com/api/getting-started/errors
       {FakeReply::json({{"jsonapi", {{"version", "1.0"}}},
                         {"errors",
                          {{{"detail", "The requested resource could not be found."},
                            {"status", "404"},
                            {"title", "Not Found"}}}}},
                        404),
        Kind::provider, "Lemon Squeezy answered 404: The requested resource could not be found.",
        std::nullopt},
       {FakeReply::json(42), Kind::provider, "The provider sent an unexpected reply.", std::nullopt},
       {FakeReply::text("<html>"), Kind::provider, "The provider sent a reply that is not JSON.",
        std::nullopt}});
}

TEST_F(LemonSqueezyTest, StoresBecomeProjects) {
  std::vector<std::pair<std::string, Json>> stores{
      {"1",
       {{"name", "Shop"},
        {"domain", "shop.example"},
        {"url", "https://Shop.Example.com/x"},
        {"currency", "eur"},
        {"avatar_url", "https://cdn.example/a.png"}}},
      {"2",
       {{"slug", "second"},
        {"url", "not a site"},
        {"domain", "two.example"},
        {"avatar_url", "http://x/a.png"}}},
      {"3", {{"domain", "three.example"}}},
  };
  Json listed = Json::parse(listing(stores).body);
  listed["data"].push_back({{"id", 4}, {"attributes", {{"name", "Numbered"}}}});
  fake().reply("GET", kLemonHost, "/v1/stores", FakeReply::json(listed));
  EXPECT_EQ(connector.listProjects(at()),
            (std::vector<RemoteProject>{
                {.externalId = "1",
                 .name = "Shop",
                 .detail = "shop.example",
                 .meta = {{"currency", "EUR"},
                          {"domain", "shop.example.com"},
                          {"iconUrl", "https://cdn.example/a.png"}}},
                {.externalId = "2", .name = "second", .detail = "two.example", .meta = {{"currency", "USD"}}},
                {.externalId = "3",
                 .name = "Store",
                 .detail = "three.example",
                 .meta = {{"currency", "USD"}, {"domain", "three.example"}}}}));

  FetchContext noKey = at();
  noKey.secrets.clear();
  expectError(thrownError([&] { connector.listProjects(noKey); }),
              {{}, Kind::auth, "The Lemon Squeezy key is missing.", std::nullopt});
}

TEST_F(LemonSqueezyTest, AStoreListWithMorePagesSaysItShowsTheFirstOnly) {
  for (const int lastPage : {1, 2}) {
    SCOPED_TRACE(lastPage);
    fake().reset();
    fake().reply("GET", kLemonHost, "/v1/stores",
                 listing({{"1", {{"name", "Shop"}}}, {"2", {{"name", "Books"}}}}, lastPage));
    const Listing stores = listed(connector, at());
    EXPECT_EQ(stores.projects.size(), 2u);
    EXPECT_EQ(stores.cutNotes, lastPage > 1
                                   ? std::vector<std::string>{"Shows the first 2 stores; there are more."}
                                   : std::vector<std::string>{});
  }
}

TEST_F(LemonSqueezyTest, APageReadsItsRecordsAndItsLastPage) {
  struct Case {
    Json body;
    size_t items;
    int lastPage;
  };
  const Json record{{"id", "7"}, {"attributes", {{"id", "x"}, {"name", "A"}}}};
  const std::vector<Case> cases{
      {{{"data", {record}}}, 1, 1},
      {{{"data", {record}}, {"meta", {{"page", {{"lastPage", 3}}}}}}, 1, 3},
      {{{"data", {record}}, {"meta", {{"page", {{"lastPage", "3"}}}}}}, 1, 3},
      {{{"data", {record}}, {"meta", {{"page", {{"lastPage", 1e300}}}}}}, 1, 1},
      {{{"data", {record}}, {"meta", {{"page", {{"lastPage", "inf"}}}}}}, 1, 1},
      {{{"data", record}}, 0, 1},
      {{{"data", {record, 5}}}, 0, 1},
      {Json::object(), 0, 1},
  };
  for (const Case& c : cases) {
    fake().reset();
    fake().reply("GET", kLemonHost, "/v1/orders", FakeReply::json(c.body));
    const auto page = lemonsqueezy::page("/orders", "ls-key", {{"filter[store_id]", "9"}}, 2);
    EXPECT_EQ(page.items.size(), c.items) << c.body.dump();
    EXPECT_EQ(page.lastPage, c.lastPage) << c.body.dump();
  }
  EXPECT_EQ(fake().requests()[0].query, "filter%5Bstore_id%5D=9&page%5Bnumber%5D=2&page%5Bsize%5D=100");

  fake().reply(
      "GET", kLemonHost, "/v1/orders",
      FakeReply::json({{"data", {record, {{"id", 7}, {"attributes", {{"name", "B"}}}}, {{"id", "8"}}}}}));
  const auto page = lemonsqueezy::page("/orders", "ls-key", {}, 1);
  EXPECT_EQ(page.items,
            (std::vector<Json>{{{"id", "7"}, {"name", "A"}}, {{"id", ""}, {"name", "B"}}, {{"id", "8"}}}));
}

}  // namespace morvi::lemonsqueezy_test
