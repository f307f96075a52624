#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/requests/request_fixture.h"
#include "desktop/system_monitor.h"
#include "support/browser.h"
#include "support/main_queue_wait.h"

namespace morvi::test {
namespace {

class SourceRequestTest : public RequestTest {
 protected:
  std::optional<SourceRecord> source(const std::string& id) {
    for (const auto& record : app->store().sources()) {
      if (record.id == id) return record;
    }
    return std::nullopt;
  }
  std::optional<ProjectRecord> project(const std::string& id) {
    for (const auto& record : app->store().projects()) {
      if (record.id == id) return record;
    }
    return std::nullopt;
  }
  std::string sourceOf(const std::string& projectId) { return project(projectId)->sourceId; }

  // A Google client set up, Google's token endpoint exchanging a code, Analytics listing one property.
  void googleAnswers() {
    app->store().update([](Settings& settings) { settings.googleClientId = "cid.apps.googleusercontent.com"; });
    FakeProvider::shared().reply("POST", "oauth2.googleapis.com", "/token",
                                 FakeReply::json({{"access_token", "ya29"},
                                                  {"refresh_token", "1//r"},
                                                  {"scope", "https://www.googleapis.com/auth/analytics.readonly"}}));
    connector(Provider::ga4).setListing({RemoteProject{"properties/1", "Site", "", {}}});
  }
  // The items of the latest address handed to the browser, and the port it redirects to.
  std::map<std::string, std::string> signInItems() {
    const std::string address = fake.shell.openedUris().back();
    std::map<std::string, std::string> items;
    for (const auto& [name, value] : browser::items(address.substr(address.find('?') + 1))) items[name] = value;
    return items;
  }
  static uint16_t portOf(const std::map<std::string, std::string>& items) {
    const std::string redirect = items.at("redirect_uri");
    return static_cast<uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
  }
  // Google's consent given in the browser of the latest sign-in: its redirect comes back.
  std::string approveInBrowser() {
    const auto items = signInItems();
    return browser::get(portOf(items), "/?state=" + items.at("state") + "&code=4%2Fabc");
  }

  static Json query(const std::string& projectId, const std::string& metric,
                    const std::string& kind = "total") {
    return Json{{"projectId", projectId}, {"metric", metric}, {"kind", kind}, {"range", "7d"}};
  }
};

TEST_F(SourceRequestTest, ConnectRequestsNameAKnownProviderExactly) {
  struct Case {
    std::string op;
    Json provider;
  };
  for (const auto& c : std::vector<Case>{{"connectKey", "STRIPE"},
                                         {"connectKey", "no-such"},
                                         {"connectKey", 7},
                                         {"connectKey", "plausible"},  // not offered by this build
                                         {"connectGoogle", "stripe"},
                                         {"connectLocal", "Claude"}}) {
    EXPECT_EQ(failure(c.op, {{"provider", c.provider}}), "Unknown source.")
        << c.op << " " << c.provider.dump();
  }
  EXPECT_TRUE(app->store().sources().empty());
}

TEST_F(SourceRequestTest, ConnectKeyAnswersThePendingConnection) {
  connector(Provider::stripe).setListing({RemoteProject{"acct_1", "Shop", "EU", {{"currency", "eur"}}}});
  statePushes();
  const Json pending = ok("connectKey", {{"provider", "stripe"}, {"fields", {{"key", "sk_live"}}}});

  const auto& sourceObject = pending.at("source");
  const auto stored = source(sourceObject.at("id").get<std::string>());
  ASSERT_TRUE(stored.has_value());
  // The record keeps the connector's metadata; the page never sees it.
  EXPECT_FALSE(stored->meta.empty());
  EXPECT_EQ(sourceObject, (Json{{"id", sourceObject.at("id")},
                                {"provider", "stripe"},
                                {"account", "acct@example.com"},
                                {"meta", Json::object()}}));
  EXPECT_EQ(
      pending.at("projects"),
      Json::parse(R"([{"externalId":"acct_1","name":"Shop","detail":"EU","meta":{"currency":"eur"}}])"));
  EXPECT_EQ(pending.at("note"), "");
  EXPECT_EQ(pending.at("listNote"), "");
  EXPECT_EQ(statePushes(), 1u);

  // A field that is not text empties the whole form; a refused key stores nothing.
  ok("connectKey", {{"provider", "stripe"}, {"fields", {{"key", "sk"}, {"port", 443}}}});
  EXPECT_EQ(connector(Provider::stripe).connectFields().back(), StringMap{});
  EXPECT_EQ(failure("connectKey", {{"provider", "github"}, {"fields", {{"key", "bad"}}}}),
            "The key was not accepted.");
  EXPECT_EQ(app->store().sources().size(), 2u);
}

TEST_F(SourceRequestTest, ConnectLocalWatchesTheToolsLogFolders) {
  const auto logs = home.path() / "claude-projects";
  std::filesystem::create_directories(logs);
  setenv("MORVI_CLAUDE_DIR", logs.c_str(), 1);

  EXPECT_EQ(failure("connectLocal", {{"provider", "claude"}}),
            "Claude Code has not written any session logs on this computer yet.");
  EXPECT_EQ(failure("connectLocal", {{"provider", "stripe"}}), "Not a local source.");

  logsFound.insert(Provider::claude);
  const Json answer = ok("connectLocal", {{"provider", "claude"}});
  unsetenv("MORVI_CLAUDE_DIR");
  EXPECT_EQ(answer.at("source").at("provider"), "claude");
  EXPECT_EQ(answer.at("source").at("meta"), Json::object());
  EXPECT_TRUE(app->store().settings().tokenAccess);
  EXPECT_EQ(app->system().watchedUsageFolders(), std::vector<std::filesystem::path>{logs});
}

TEST_F(SourceRequestTest, ProjectsAreListedAndChosen) {
  EXPECT_EQ(failure("listProjects", {{"sourceId", "src_gone"}}), "That source is gone.");

  const std::string sourceId = sourceOf(trackProject());
  connector(Provider::stripe).setListing({RemoteProject{"a", "A", "", {}}, RemoteProject{"b", "B", "", {}}});
  EXPECT_EQ(ok("listProjects", {{"sourceId", sourceId}}).at("projects").size(), 2u);

  // One element that does not decode refuses the whole selection, and nothing changes.
  const auto before = app->store().projects();
  for (const Json& selection :
       {Json::parse(R"([{"externalId":"a","name":"A","detail":"","meta":{}},{"externalId":"b"}])"), Json("a"),
        Json::parse(R"([{"externalId":"a","name":"A","detail":"","meta":{"n":1}}])")}) {
    EXPECT_EQ(failure("setProjects", {{"sourceId", sourceId}, {"selection", selection}}), "Bad request.")
        << selection.dump();
  }
  EXPECT_EQ(app->store().projects(), before);

  statePushes();
  ok("setProjects", {{"sourceId", sourceId},
                     {"selection", Json::parse(R"([{"externalId":"b","name":"B","detail":"","meta":{}}])")},
                     {"names", {{"b", "Bee"}}}});
  ASSERT_EQ(app->store().projects().size(), 1u);
  EXPECT_EQ(app->store().projects()[0].name, "Bee");
  EXPECT_GE(statePushes(), 1u);

  // Without a selection the source keeps no project.
  ok("setProjects", {{"sourceId", sourceId}});
  EXPECT_TRUE(app->store().projects().empty());
}

TEST_F(SourceRequestTest, AListingCutShortSaysSoInBothReplies) {
  const std::string sourceId = sourceOf(trackProject());
  connector(Provider::stripe).setListing({RemoteProject{"a", "A", "", {}}});
  EXPECT_EQ(ok("listProjects", {{"sourceId", sourceId}}).at("listNote"), "");

  connector(Provider::stripe).setListingCut("Shows the first 500 of 1,234 zones.");
  const Json listed = ok("listProjects", {{"sourceId", sourceId}});
  EXPECT_EQ(listed.at("projects").size(), 1u);
  EXPECT_EQ(listed.at("listNote"), "Shows the first 500 of 1,234 zones.");
  const Json pending = ok("connectKey", {{"provider", "stripe"}, {"fields", {{"key", "sk_live"}}}});
  EXPECT_EQ(pending.at("note"), "");
  EXPECT_EQ(pending.at("listNote"), "Shows the first 500 of 1,234 zones.");
}

TEST_F(SourceRequestTest, UpdateProjectTakesOnlyUsableNamesAndColours) {
  const std::string id = trackProject();
  const std::string seventy = std::string(60, 'n') + std::string(10, 'x');
  struct Case {
    Json args;
    std::string name;
    std::string color;
  };
  const std::string originalColor = project(id)->color;
  const std::vector<Case> cases = {
      {{{"name", seventy}}, std::string(60, 'n'), originalColor},
      {{{"name", ""}}, std::string(60, 'n'), originalColor},
      {{{"name", 12}}, std::string(60, 'n'), originalColor},
      {{{"color", "#abcde"}}, std::string(60, 'n'), originalColor},
      {{{"color", "red"}}, std::string(60, 'n'), originalColor},
      {{{"color", "#12345G"}}, std::string(60, 'n'), originalColor},
      {{{"color", "#AbCdEf"}, {"name", "Shop"}}, "Shop", "#AbCdEf"},
  };
  for (auto c : cases) {
    c.args["id"] = id;
    ok("updateProject", c.args);
    EXPECT_EQ(project(id)->name, c.name) << c.args.dump();
    EXPECT_EQ(project(id)->color, c.color) << c.args.dump();
  }
  const auto before = app->store().projects();
  ok("updateProject", {{"id", "prj_unknown"}, {"name", "X"}});
  EXPECT_EQ(app->store().projects(), before);
}

TEST_F(SourceRequestTest, UpdateSourceSetsOrClearsItsOwnInterval) {
  const std::string id = sourceOf(trackProject());
  struct Case {
    Json minutes;
    std::optional<int64_t> stored;
  };
  for (const auto& c : std::vector<Case>{{7, 7},
                                         {0, std::nullopt},
                                         {7, 7},
                                         {-3, std::nullopt},
                                         {7, 7},
                                         {"5", std::nullopt},
                                         {7, 7},
                                         {nullptr, std::nullopt},
                                         {90.9, 90}}) {
    Json args = {{"id", id}};
    if (!c.minutes.is_null()) args["refreshMinutes"] = c.minutes;
    ok("updateSource", args);
    EXPECT_EQ(source(id)->refreshMinutes, c.stored) << c.minutes.dump();
  }
}

TEST_F(SourceRequestTest, RemoveSourceForgetsItAndTellsThePages) {
  const std::string id = sourceOf(trackProject());
  statePushes();
  EXPECT_EQ(ok("removeSource", {{"id", id}}), Json());
  EXPECT_FALSE(source(id).has_value());
  EXPECT_TRUE(app->store().projects().empty());
  EXPECT_GE(statePushes(), 1u);
}

TEST_F(SourceRequestTest, FetchAsksForTheFirstFortyQueries) {
  const std::string projectId = trackProject();
  Json queries = Json::array();
  for (int i = 0; i < 50; ++i) queries.push_back(query(projectId, "m" + std::to_string(i)));
  const Json results = ok("fetch", {{"queries", queries}}).at("results");
  EXPECT_EQ(results.size(), 40u);
  EXPECT_TRUE(results.contains(projectId + "|m39|total|7d|"));
  EXPECT_FALSE(results.contains(projectId + "|m40|total|7d|"));
  for (const auto& key : connector(Provider::stripe).fetchedKeys())
    EXPECT_NE(key, projectId + "|m45|total|7d|");

  EXPECT_EQ(ok("fetch").at("results"), Json::object());
  EXPECT_EQ(failure("fetch", {{"queries", Json::array({query(projectId, "m1", "weekly")})}}), "Bad request.");
  EXPECT_EQ(failure("fetch", {{"queries", Json::array({{{"projectId", projectId}}})}}), "Bad request.");
}

TEST_F(SourceRequestTest, RefreshNowAnswersAtOnce) {
  const std::string projectId = trackProject();
  ok("saveDashboard",
     Json{{"id", "dash_main"},
          {"name", "Main"},
          {"widgets", Json::array({{{"id", "w_1"},
                                    {"type", "stat"},
                                    {"x", 0},
                                    {"y", 0},
                                    {"w", 4},
                                    {"h", 2},
                                    {"queries", Json::array({query(projectId, "revenue")})}}})}});
  const size_t before = connector(Provider::stripe).fetchedKeys().size();
  auto reply = appView().send(R"({"op":"refreshNow","args":{}})");
  fake.queue.drain();
  ASSERT_EQ(reply->count, 1);
  EXPECT_EQ(reply->json()->at("result"), Json());
  settle();
  EXPECT_GT(connector(Provider::stripe).fetchedKeys().size(), before);
}

TEST_F(SourceRequestTest, GoogleReusesAKnownAccount) {
  Keychain::set("google.ann@example.com", {{"refresh_token", "r"}, {"access_token", "a"}, {"expiry", "0"}});
  const int presented = fake.windows.appWindow()->presentCount();
  const Json pending = ok("connectGoogle", {{"provider", "ga4"}, {"account", "ann@example.com"}});
  EXPECT_EQ(pending.at("source").at("account"), "ann@example.com");
  EXPECT_EQ(pending.at("note"), "Signed in as ann@example.com, read-only.");
  EXPECT_EQ(fake.windows.appWindow()->presentCount(), presented + 1);
  EXPECT_TRUE(fake.shell.openedUris().empty());
}

// The sign-in address goes to the desktop's browser from the main thread; once the browser comes
// back, the application window comes forward with the project picker's data.
TEST_F(SourceRequestTest, GoogleSignInGoesThroughTheBrowser) {
  googleAnswers();
  const int presented = fake.windows.appWindow()->presentCount();

  auto reply = appView().send(R"({"op":"connectGoogle","args":{"provider":"ga4"}})");
  ASSERT_TRUE(runMainQueueUntil(fake.queue, [&] { return !fake.shell.openedUris().empty(); }));
  const std::string address = fake.shell.openedUris().front();
  ASSERT_TRUE(address.starts_with("https://accounts.google.com/o/oauth2/v2/auth?"));
  EXPECT_EQ(reply->count, 0);

  std::map<std::string, std::string> items;
  for (const auto& [name, value] : browser::items(address.substr(address.find('?') + 1))) items[name] = value;
  const std::string redirect = items.at("redirect_uri");
  const auto port = static_cast<uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
  browser::get(port, "/?state=" + items.at("state") + "&code=4%2Fabc");
  settle();

  ASSERT_EQ(reply->count, 1);
  const Json answer = *reply->json();
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_EQ(answer.at("result").at("source").at("provider"), "ga4");
  EXPECT_EQ(answer.at("result").at("projects").size(), 1u);
  EXPECT_EQ(fake.windows.appWindow()->presentCount(), presented + 1);
}

// A stored account whose renewal Google refused is not reused: connecting it opens Google's consent
// page, the new tokens replace the dead ones, and the account's source keeps its projects.
TEST_F(SourceRequestTest, ARefusedAccountSignsInAgain) {
  app->store().update([](Settings& settings) { settings.googleClientId = "cid.apps.googleusercontent.com"; });
  const std::string item = "google.ann@example.com";
  Keychain::set(item, {{"refresh_token", "1//dead"}, {"access_token", "a"}, {"expiry", "0"}, {"refused", "1"}});
  SourceRecord source;
  source.id = "src_ga4";
  source.provider = Provider::ga4;
  source.account = "ann@example.com";
  source.secretRef = item;
  app->store().addSource(source);
  app->store().setProjects(source.id, {RemoteProject{"properties/1", "Site", "", {}}}, {});
  // The ID token names the same account: {"email":"ann@example.com","sub":"42"}, unsigned.
  FakeProvider::shared().reply(
      "POST", "oauth2.googleapis.com", "/token",
      FakeReply::json({{"access_token", "ya29.new"},
                       {"refresh_token", "1//new"},
                       {"scope", "openid https://www.googleapis.com/auth/analytics.readonly"},
                       {"id_token", "eyJhbGciOiJSUzI1NiJ9.eyJlbWFpbCI6ImFubkBleGFtcGxlLmNvbSIsInN1YiI6IjQyIn0.c2lnbmF0dXJl"}}));
  connector(Provider::ga4).setListing({RemoteProject{"properties/1", "Site", "", {}}});

  auto reply = appView().send(R"({"op":"connectGoogle","args":{"provider":"ga4","account":"ann@example.com"}})");
  ASSERT_TRUE(runMainQueueUntil(fake.queue, [&] { return !fake.shell.openedUris().empty(); }));
  EXPECT_TRUE(fake.shell.openedUris().front().starts_with("https://accounts.google.com/o/oauth2/v2/auth?"));
  approveInBrowser();
  settle();

  ASSERT_EQ(reply->count, 1);
  const Json answer = *reply->json();
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_EQ(answer.at("result").at("source").at("id"), "src_ga4");
  const auto tokens = Keychain::get(item);
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(tokens->at("refresh_token"), "1//new");
  EXPECT_FALSE(tokens->contains("refused"));
  EXPECT_EQ(app->store().sources().size(), 1u);
  ASSERT_EQ(app->store().projects().size(), 1u);
  EXPECT_EQ(app->store().projects().front().sourceId, "src_ga4");
}

// "Stop waiting": the sign-in ends, its port closes, and approving later in the still-open Google
// tab reaches nothing: no source, the stored account's tokens unchanged, the window left alone.
TEST_F(SourceRequestTest, StoppingASignInKeepsNothingOfIt) {
  app->store().update([](Settings& settings) { settings.googleClientId = "cid.apps.googleusercontent.com"; });
  const StringMap stored{{"refresh_token", "1//kept"}, {"access_token", "a"}, {"expiry", "0"}};
  Keychain::set("google.ann@example.com", stored);
  FakeProvider::shared().reply("POST", "oauth2.googleapis.com", "/token",
                               FakeReply::json({{"access_token", "ya29"}, {"refresh_token", "1//other"}}));
  connector(Provider::ga4).setListing({RemoteProject{"properties/1", "Site", "", {}}});
  const int presented = fake.windows.appWindow()->presentCount();

  auto reply = appView().send(R"({"op":"connectGoogle","args":{"provider":"ga4"}})");
  ASSERT_TRUE(runMainQueueUntil(fake.queue, [&] { return !fake.shell.openedUris().empty(); }));
  // Sent while the sign-in still holds its worker, as the page does.
  auto stopped = appView().send(R"({"op":"stopSignIn"})");
  ASSERT_TRUE(runMainQueueUntil(fake.queue, [&] { return stopped->count == 1; }));
  EXPECT_EQ(stopped->json()->value("ok", false), true);
  settle();

  ASSERT_EQ(reply->count, 1);
  EXPECT_EQ(reply->json()->value("error", ""), "Google sign-in was stopped.");
  EXPECT_THROW(approveInBrowser(), std::runtime_error);
  settle();
  EXPECT_TRUE(app->store().sources().empty());
  EXPECT_EQ(Keychain::get("google.ann@example.com"), stored);
  EXPECT_TRUE(FakeProvider::shared().requests().empty());
  EXPECT_EQ(fake.windows.appWindow()->presentCount(), presented);
}

// Where no browser opens, the page gets the address to copy and the sign-in goes on waiting for it.
TEST_F(SourceRequestTest, WithoutABrowserThePageGetsTheAddressAndTheSignInWaits) {
  googleAnswers();
  fake.shell.setOpens(false);

  auto reply = appView().send(R"({"op":"connectGoogle","args":{"provider":"ga4"}})");
  const auto shown = [&]() -> std::optional<std::string> {
    for (const auto& pushed : appView().pushes()) {
      if (pushed.event == "signInAddress") return Json::parse(pushed.json).at("address").get<std::string>();
    }
    return std::nullopt;
  };
  ASSERT_TRUE(runMainQueueUntil(fake.queue, [&] { return shown().has_value(); }));
  EXPECT_EQ(*shown(), fake.shell.openedUris().back());
  EXPECT_EQ(reply->count, 0);

  approveInBrowser();
  settle();
  ASSERT_EQ(reply->count, 1);
  EXPECT_EQ(reply->json()->value("ok", false), true) << reply->json()->dump();
}

}  // namespace
}  // namespace morvi::test
