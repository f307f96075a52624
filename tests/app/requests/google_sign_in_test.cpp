// Google sign-in end to end: the page's requests, the real Analytics and Search Console connectors,
// the loopback server and a browser, against Google as the fake plays it (codes work once, grants
// carry the scopes left ticked, a token without its scope is refused as Google refuses it).
#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "connectors/google/ga4/ga4_connector.h"
#include "connectors/google/searchconsole/search_console_connector.h"
#include "core/storage/store.h"
#include "core/support/keychain.h"
#include "support/browser.h"
#include "support/fake_google.h"
#include "support/fake_provider.h"
#include "support/main_queue_wait.h"

namespace morvi::test {
namespace {

constexpr const char* kAccount = "ann@example.com";
constexpr const char* kAccountItem = "google.ann@example.com";
constexpr const char* kOther = "bob@example.com";
constexpr const char* kOtherItem = "google.bob@example.com";
constexpr const char* kAnalytics = "https://www.googleapis.com/auth/analytics.readonly";
constexpr const char* kSearch = "https://www.googleapis.com/auth/webmasters.readonly";
constexpr const char* kAdminHost = "analyticsadmin.googleapis.com";
constexpr const char* kSummaries = "/v1beta/accountSummaries";
constexpr const char* kRevoked = "Google access was revoked or has expired. Sign in again.";
constexpr const char* kNeedsSearch =
    "Google did not grant access to Google Search Console. Sign in again and allow it on Google's screen.";
constexpr const char* kSearchLeftOut =
    "Already connected; pick the projects to track. Google did not grant access to Google Search Console, so "
    "this account's Google Search Console source stays without access until you sign in again and allow it.";

// The Admin API's account summaries and data streams
// (https://developers.google.com/analytics/devguides/config/admin/v1/rest/v1beta/accountSummaries/list,
// .../properties.dataStreams/list) and Search Console's site list
// (https://developers.google.com/webmaster-tools/v1/sites/list), trimmed to one entry each.
const Json kAccountSummaries{{"accountSummaries",
                              {{{"name", "accountSummaries/1000"},
                                {"account", "accounts/1000"},
                                {"displayName", "Acme"},
                                {"propertySummaries",
                                 {{{"property", "properties/2000"},
                                   {"displayName", "Shop"},
                                   {"propertyType", "PROPERTY_TYPE_ORDINARY"},
                                   {"parent", "accounts/1000"}}}}}}}};
const Json kDataStreams{
    {"dataStreams",
     {{{"name", "properties/2000/dataStreams/3000"},
       {"type", "WEB_DATA_STREAM"},
       {"displayName", "Shop web"},
       {"webStreamData", {{"measurementId", "G-12345"}, {"defaultUri", "https://shop.example.com"}}}}}}};
const Json kSites{{"siteEntry", {{{"siteUrl", "sc-domain:example.com"}, {"permissionLevel", "siteOwner"}}}}};

class GoogleSignInTest : public AppTest {
 protected:
  GoogleSignInTest() {
    FakeProvider::shared().reset();
    google = std::make_unique<FakeGoogle>();
    google->serve("GET", kAdminHost, kSummaries, kAnalytics, FakeReply::json(kAccountSummaries));
    google->serve("GET", kAdminHost, "/v1beta/properties/2000/dataStreams", kAnalytics,
                  FakeReply::json(kDataStreams));
    google->serve("GET", "www.googleapis.com", "/webmasters/v3/sites", kSearch, FakeReply::json(kSites));
    registry().add(Provider::ga4, std::make_shared<GA4Connector>(false));
    registry().add(Provider::gsc, std::make_shared<SearchConsoleConnector>());
    startApp();
    app->store().update([](Settings& settings) { settings.googleClientId = FakeGoogle::clientId; });
    view().send(R"({"op":"ready"})");
    settle();
  }
  // Nothing may reach the fake Google once it is gone.
  ~GoogleSignInTest() override {
    if (app) app->engine().stopGoogleSignIns();
    if (app) settle();
    FakeProvider::shared().reset();
  }

  platform::FakeWebView& view() { return fake.windows.appWindow()->view(); }

  // Sends "connectGoogle" as the connect sheet does; returns once the browser was asked to open
  // Google's page, or the request was answered without it.
  std::shared_ptr<platform::PageReply> startConnect(
      const std::string& provider, const std::optional<std::string>& account = std::nullopt) {
    Json args{{"provider", provider}};
    if (account) args["account"] = *account;
    const size_t opened = fake.shell.openedUris().size();
    auto reply = view().send(Json{{"op", "connectGoogle"}, {"args", args}}.dump());
    EXPECT_TRUE(runMainQueueUntil(
        fake.queue, [&] { return fake.shell.openedUris().size() > opened || reply->count > 0; }));
    return reply;
  }
  bool browserOpened(size_t before) const { return fake.shell.openedUris().size() > before; }
  // The user on Google's consent screen of the latest sign-in, then the browser back at the port:
  // the page it is shown.
  std::string approve(const std::set<std::string>& unticked = {}, const std::string& email = kAccount) {
    lastRedirect = google->consent(fake.shell.openedUris().back(), email, unticked);
    return browser::get(lastRedirect.port, lastRedirect.target);
  }
  // The same while the program finishes the sign-in: the page comes once it has.
  std::future<std::string> approveLater() {
    lastRedirect = google->consent(fake.shell.openedUris().back(), kAccount);
    return std::async(std::launch::async,
                      [redirect = lastRedirect] { return browser::get(redirect.port, redirect.target); });
  }
  static size_t requests(const std::string& path) {
    const auto sent = FakeProvider::shared().requests();
    return static_cast<size_t>(std::ranges::count(sent, path, &RecordedRequest::path));
  }
  Json answerOf(const std::shared_ptr<platform::PageReply>& reply) {
    EXPECT_TRUE(runMainQueueUntil(fake.queue, [&] { return reply->count > 0; }));
    settle();
    return reply->json().value_or(Json::object());
  }
  // Connects the provider and tracks the first project offered; the source's id.
  std::string connect(const std::string& provider, const std::optional<std::string>& account = std::nullopt,
                      const std::string& signInAs = kAccount) {
    const size_t opened = fake.shell.openedUris().size();
    auto reply = startConnect(provider, account);
    if (browserOpened(opened)) EXPECT_NE(approve({}, signInAs).find("Connected"), std::string::npos);
    const Json answer = answerOf(reply);
    EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    const Json pending = answer.value("result", Json::object());
    const std::string id = pending.at("source").at("id");
    const auto picked =
        request(view(), "setProjects",
                {{"sourceId", id}, {"selection", Json::array({pending.at("projects").at(0)})}});
    EXPECT_EQ(picked.value_or(Json()).value("ok", false), true);
    return id;
  }
  SourceStatus status(const std::string& sourceId) {
    const auto sources = app->engine().snapshot().sources;
    const auto found = sources.find(sourceId);
    return found == sources.end() ? SourceStatus{} : found->second;
  }
  void refreshAll() {
    request(view(), "refreshNow");
    settle();
  }
  std::vector<std::string> sourceIds() {
    std::vector<std::string> ids;
    for (const auto& source : app->store().sources()) ids.push_back(source.id);
    return ids;
  }

  struct NarrowGrant {
    std::string analytics;
    std::string search;
    Json answer;
  };
  // Both sources of the account, Google's refusal of its tokens, then Analytics' sign-in again with
  // Search Console's box unticked: the sources and the answer to that sign-in.
  NarrowGrant narrowGrantAfterRevocation() {
    NarrowGrant grant{connect("ga4"), connect("gsc", kAccount), {}};
    google->revoke(kAccount);
    refreshAll();
    EXPECT_EQ(status(grant.analytics).message, kRevoked);
    EXPECT_EQ(status(grant.search).message, kRevoked);
    auto reply = startConnect("ga4", kAccount);
    EXPECT_NE(approve({kSearch}).find("Connected"), std::string::npos);
    grant.answer = answerOf(reply);
    return grant;
  }
  // A sign-in that left Search Console out was kept: Analytics reads with it, Search Console says
  // what it needs.
  void expectKeptWithoutSearch(const Json& answer, const NarrowGrant& grant) {
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    EXPECT_EQ(answer.at("result").at("note"), kSearchLeftOut);
    EXPECT_EQ(Keychain::get(kAccountItem)->at("access_token"), google->accessTokens().back());
    EXPECT_TRUE(waitUntil([&] {
      return status(grant.analytics).state == "ok" && status(grant.search).message == kNeedsSearch;
    })) << status(grant.analytics).message.value_or("")
        << " / " << status(grant.search).message.value_or("");
  }

  std::unique_ptr<FakeGoogle> google;
  FakeGoogle::Redirect lastRedirect;
};

// Google revoked the program's access: both sources of the account fail and ask for a new sign-in.
// Signing in again from one of them brings every source of the account back on its own.
TEST_F(GoogleSignInTest, SigningInAgainAfterRevocationBringsEverySourceBack) {
  const std::string analytics = connect("ga4");
  const std::string search = connect("gsc", kAccount);
  google->revoke(kAccount);
  refreshAll();
  ASSERT_EQ(status(analytics).message, kRevoked);
  ASSERT_EQ(status(search).message, kRevoked);

  auto reply = startConnect("gsc", kAccount);
  EXPECT_NE(approve().find("Connected"), std::string::npos);
  const Json answer = answerOf(reply);
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_EQ(answer.at("result").at("source").at("id"), search);
  EXPECT_EQ(answer.at("result").at("note"), "Already connected; pick the projects to track.");

  EXPECT_TRUE(waitUntil([&] { return status(analytics).state == "ok" && status(search).state == "ok"; }))
      << status(analytics).message.value_or("") << " / " << status(search).message.value_or("");
  EXPECT_EQ(Keychain::get(kAccountItem)->at("access_token"), google->accessTokens().back());
}

// A sign-in of the account with Search Console's box left unticked would leave its Search Console
// source without access: it is refused, the browser says why, and the account keeps its tokens.
TEST_F(GoogleSignInTest, ANarrowGrantDoesNotReplaceTheAccountsTokens) {
  connect("ga4");
  const std::string search = connect("gsc", kAccount);
  const auto before = Keychain::get(kAccountItem);

  auto reply = startConnect("ga4");
  const std::string page = approve({kSearch});
  const std::string refusal =
      "Google did not grant access to Google Search Console. The earlier sign-in stays, so that this "
      "account's Google Search Console source keeps working. Sign in again and allow it on Google's "
      "screen.";
  EXPECT_NE(page.find("Sign-in was not completed"), std::string::npos);
  EXPECT_NE(page.find(refusal), std::string::npos);
  EXPECT_EQ(answerOf(reply).value("error", ""), refusal);
  EXPECT_EQ(Keychain::get(kAccountItem), before);
  EXPECT_EQ(app->store().sources().size(), 2u);

  refreshAll();
  EXPECT_EQ(status(search).state, "ok") << status(search).message.value_or("");
}

// Google refused the account's tokens, so they serve no source: a grant that leaves Search Console
// out still replaces them, Analytics reads again and Search Console says what it needs.
TEST_F(GoogleSignInTest, ANarrowGrantAfterARevocationServesWhatItCovers) {
  const NarrowGrant grant = narrowGrantAfterRevocation();
  expectKeptWithoutSearch(grant.answer, grant);
}

// The account's tokens cannot read its Search Console source since a sign-in left it out: a later
// grant that leaves it out too takes nothing from that source, so it is neither refused for it nor
// told that the earlier sign-in keeps it working.
TEST_F(GoogleSignInTest, AGrantLackingWhatTheStoredOneLacksTooClaimsNothingForIt) {
  const NarrowGrant grant = narrowGrantAfterRevocation();
  ASSERT_EQ(grant.answer.value("ok", false), true) << grant.answer.dump();
  const auto stored = Keychain::get(kAccountItem);

  // Search Console's own sign-in again, its box unticked once more.
  auto again = startConnect("gsc", kAccount);
  EXPECT_NE(approve({kSearch}).find(kNeedsSearch), std::string::npos);
  EXPECT_EQ(answerOf(again).value("error", ""), kNeedsSearch);
  EXPECT_EQ(Keychain::get(kAccountItem), stored);

  // A new sign-in of the account for Analytics, Search Console unticked as before.
  auto analyticsAgain = startConnect("ga4");
  EXPECT_NE(approve({kSearch}).find("Connected"), std::string::npos);
  expectKeptWithoutSearch(answerOf(analyticsAgain), grant);
}

// Signing a refused account in again asks Google for that account; a sign-in that comes back as
// another connected account changes neither of them.
TEST_F(GoogleSignInTest, SigningInAgainAsAnotherConnectedAccountKeepsBothAsTheyWere) {
  const std::string ann = connect("ga4");
  connect("ga4", std::nullopt, kOther);
  google->revoke(kAccount);
  refreshAll();
  ASSERT_EQ(status(ann).message, kRevoked);
  const auto annBefore = Keychain::get(kAccountItem);
  const auto bobBefore = Keychain::get(kOtherItem);
  const auto sources = app->store().sources();

  auto reply = startConnect("ga4", kAccount);
  const std::string address = fake.shell.openedUris().back();
  const auto asked = browser::items(std::string_view(address).substr(address.find('?') + 1));
  EXPECT_NE(std::ranges::find(asked, std::pair<std::string, std::string>("login_hint", kAccount)), asked.end())
      << address;

  const std::string page = approve({}, kOther);
  const std::string refusal =
      "You signed in as bob@example.com instead of ann@example.com. Both accounts stay as they were; sign in "
      "again and pick ann@example.com on Google's screen.";
  EXPECT_NE(page.find("Sign-in was not completed"), std::string::npos);
  EXPECT_NE(page.find(refusal), std::string::npos) << page;
  EXPECT_EQ(answerOf(reply).value("error", ""), refusal);
  EXPECT_EQ(Keychain::get(kAccountItem), annBefore);
  EXPECT_EQ(Keychain::get(kOtherItem), bobBefore);
  EXPECT_EQ(app->store().sources(), sources);
}

// The account was signed in for Analytics alone: connecting Search Console with it asks Google for
// consent first instead of connecting tokens that cannot read it.
TEST_F(GoogleSignInTest, ConnectingAProviderTheAccountNeverGrantedAsksForConsent) {
  const std::string analytics = [&] {
    auto reply = startConnect("ga4");
    approve({kSearch});
    const Json answer = answerOf(reply);
    const Json pending = answer.value("result", Json::object());
    request(view(), "setProjects",
            {{"sourceId", pending.at("source").at("id")}, {"selection", pending.at("projects")}});
    return pending.at("source").at("id").get<std::string>();
  }();
  ASSERT_EQ(Keychain::get(kAccountItem)->at("scopes").find(kSearch), std::string::npos);

  const size_t opened = fake.shell.openedUris().size();
  auto reply = startConnect("gsc", kAccount);
  ASSERT_TRUE(browserOpened(opened));
  EXPECT_NE(approve().find("Connected"), std::string::npos);
  const Json answer = answerOf(reply);
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_EQ(answer.at("result").at("projects").at(0).at("externalId"), "sc-domain:example.com");

  refreshAll();
  EXPECT_EQ(status(analytics).state, "ok") << status(analytics).message.value_or("");
}

enum class Leaving { stopWaiting, closeWindow };

class GoogleSignInLeaving : public GoogleSignInTest, public ::testing::WithParamInterface<Leaving> {
 protected:
  void leave() {
    if (GetParam() == Leaving::stopWaiting) {
      auto stopped = view().send(R"({"op":"stopSignIn"})");
      ASSERT_TRUE(runMainQueueUntil(fake.queue, [&] { return stopped->count == 1; }));
    } else {
      fake.windows.appWindow()->userClose();
    }
  }
  // The sheet that stopped waiting learns so; a closed window's page is gone, and the window stays
  // closed.
  void expectStopped(const platform::PageReply& reply) {
    if (GetParam() == Leaving::stopWaiting) {
      ASSERT_EQ(reply.count, 1);
      EXPECT_EQ(reply.json()->value("error", ""), "Google sign-in was stopped.");
    } else {
      EXPECT_EQ(fake.windows.appWindow(), nullptr);
    }
  }
};

// The user gives up while the projects of a new sign-in are listed: the account's tokens and the
// sources stay as they were, and the browser, which waited for the listing, says so.
TEST_P(GoogleSignInLeaving, DuringTheListingLeavesKeyringAndSourcesAsTheyWere) {
  connect("gsc");
  const auto before = Keychain::get(kAccountItem);
  const auto sources = app->store().sources();
  google->serve("GET", kAdminHost, kSummaries, kAnalytics, FakeReply::never());

  auto reply = startConnect("ga4");
  auto page = approveLater();
  ASSERT_TRUE(waitUntil([] { return requests(kSummaries) > 0; }));
  const int presented = fake.windows.appWindow()->presentCount();
  leave();
  const std::string shown = page.get();
  EXPECT_NE(shown.find("Sign-in was not completed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Google sign-in was stopped."), std::string::npos) << shown;
  settle();
  expectStopped(*reply);
  EXPECT_EQ(Keychain::get(kAccountItem), before);
  EXPECT_EQ(app->store().sources(), sources);
  if (GetParam() == Leaving::stopWaiting) EXPECT_EQ(fake.windows.appWindow()->presentCount(), presented);
}

// The user gives up while Google's page is open; approving there later reaches nothing.
TEST_P(GoogleSignInLeaving, BeforeTheApprovalKeepsNothingOfIt) {
  connect("gsc");
  const auto before = Keychain::get(kAccountItem);
  const auto sources = app->store().sources();

  auto reply = startConnect("ga4");
  leave();
  // Google's tab finds the port closed, or a page saying that the sign-in was stopped.
  std::string page;
  try {
    page = approve();
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(page.find("Connected"), std::string::npos) << page;
  settle();
  expectStopped(*reply);
  EXPECT_EQ(Keychain::get(kAccountItem), before);
  EXPECT_EQ(app->store().sources(), sources);
}

INSTANTIATE_TEST_SUITE_P(App, GoogleSignInLeaving,
                         ::testing::Values(Leaving::stopWaiting, Leaving::closeWindow), [](const auto& info) {
                           return std::string(info.param == Leaving::stopWaiting ? "StopWaiting"
                                                                                 : "CloseWindow");
                         });

// The browser's page comes once Google has answered the code exchange, and says how it went.
TEST_F(GoogleSignInTest, TheBrowsersPageSaysWhatTheExchangeDid) {
  const std::string replayed =
      "Google no longer accepts this sign-in: its code was already used or has expired. Start the sign-in "
      "again.";
  const std::string unknownClient =
      "Google does not accept the Google client's ID or secret. Check both in Settings under Google client.";

  auto first = startConnect("ga4");
  EXPECT_NE(approve().find("<h1 style=\"font-size:22px\">Connected</h1>"), std::string::npos);
  EXPECT_EQ(answerOf(first).value("ok", false), true);
  const FakeGoogle::Redirect used = lastRedirect;

  // The browser brings a code back a second time, as a reloaded tab does.
  auto second = startConnect("gsc");
  const auto again = FakeGoogle::replay(used, fake.shell.openedUris().back());
  const std::string page = browser::get(again.port, again.target);
  EXPECT_NE(page.find("Sign-in was not completed"), std::string::npos);
  EXPECT_NE(page.find(replayed), std::string::npos);
  EXPECT_EQ(answerOf(second).value("error", ""), replayed);

  app->store().update(
      [](Settings& settings) { settings.googleClientId = "deleted.apps.googleusercontent.com"; });
  auto third = startConnect("gsc");
  EXPECT_NE(approve().find(unknownClient), std::string::npos);
  EXPECT_EQ(answerOf(third).value("error", ""), unknownClient);
  EXPECT_EQ(app->store().sources().size(), 1u);
}

// The browser's page waits for the projects: an own client without the Analytics Admin API
// switched on gets Google's refusal of the listing there, and nothing is kept.
TEST_F(GoogleSignInTest, TheBrowsersPageSaysWhenTheListingFails) {
  google->serve("GET", kAdminHost, kSummaries, kAnalytics,
                FakeGoogle::serviceDisabled(kAdminHost, "Google Analytics Admin API"));
  auto reply = startConnect("ga4");
  const std::string page = approve();
  const std::string error = answerOf(reply).value("error", "");
  ASSERT_NE(error.find("Google Analytics Admin API has not been used"), std::string::npos) << error;
  EXPECT_EQ(page.find("Connected"), std::string::npos) << page;
  EXPECT_NE(page.find("Sign-in was not completed"), std::string::npos) << page;
  EXPECT_NE(page.find(error), std::string::npos) << page;
  EXPECT_FALSE(Keychain::get(kAccountItem));
  EXPECT_TRUE(app->store().sources().empty());
}

// A source of an account signed in already is added once its projects are listed: the Sources page
// behind the connect sheet does not show it while the listing runs.
TEST_F(GoogleSignInTest, AStoredAccountsNewSourceIsAddedOnlyOnceListed) {
  connect("ga4");
  const auto sources = app->store().sources();
  google->serve("GET", "www.googleapis.com", "/webmasters/v3/sites", kSearch, FakeReply::never());
  const size_t opened = fake.shell.openedUris().size();
  auto reply = view().send(Json{{"op", "connectGoogle"}, {"args", {{"provider", "gsc"}, {"account", kAccount}}}}.dump());
  ASSERT_TRUE(runMainQueueUntil(fake.queue, [] { return requests("/webmasters/v3/sites") > 0; }));
  EXPECT_FALSE(browserOpened(opened));
  EXPECT_EQ(app->store().sources(), sources);

  view().send(R"({"op":"stopSignIn"})");
  EXPECT_EQ(answerOf(reply).value("error", ""), "Google sign-in was stopped.");
  EXPECT_EQ(app->store().sources(), sources);
}

// Quitting while a sign-in waits for the browser, or for Google's answer to its code, ends it as
// closing the window does: its port closes within the bound the program gives its way out, the
// browser is told, and nothing of it is stored.
class GoogleSignInQuit : public GoogleSignInTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GoogleSignInQuit, EndsTheSignInAndStoresNothing) {
  static constexpr auto kQuitBound = std::chrono::seconds(3);
  const bool exchanging = GetParam();
  connect("gsc");
  const auto before = Keychain::get(kAccountItem);
  const auto sources = app->store().sources();
  auto reply = startConnect("ga4");
  const std::string address = fake.shell.openedUris().back();
  std::future<std::string> page;
  if (exchanging) {
    FakeProvider::shared().reply("POST", "oauth2.googleapis.com", "/token", FakeReply::never());
    const size_t exchanges = requests("/token");
    page = approveLater();
    ASSERT_TRUE(waitUntil([&] { return requests("/token") > exchanges; }));
  }

  // Past the bound the program ends by force; here the sign-in is ended so that the test goes on.
  auto engine = app->engine().shared_from_this();
  std::promise<void> quit;
  auto rescue = std::async(std::launch::async, [&engine, done = quit.get_future()] {
    if (done.wait_for(kQuitBound) == std::future_status::ready) return false;
    engine->stopGoogleSignIns();
    return true;
  });
  app.reset();
  quit.set_value();
  EXPECT_FALSE(rescue.get()) << "the sign-in held the quit";

  const auto late = google->consent(address, kAccount);
  EXPECT_THROW(browser::get(late.port, late.target), std::runtime_error);
  if (exchanging) {
    const std::string shown = page.get();
    EXPECT_NE(shown.find("Google sign-in was stopped."), std::string::npos) << shown;
  }
  EXPECT_EQ(Keychain::get(kAccountItem), before);
  EXPECT_EQ(Store().sources(), sources);
}

INSTANTIATE_TEST_SUITE_P(App, GoogleSignInQuit, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "DuringTheCodeExchange" : "WaitingForTheBrowser");
});

// Every sign-in shows its address on the connect sheet while it waits, also when a browser was
// started: one may start and then fail.
TEST_F(GoogleSignInTest, TheAddressIsShownWhileTheSignInWaits) {
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens);
    fake.shell.setOpens(opens);
    view().clearScripts();
    auto reply = startConnect("ga4");
    ASSERT_TRUE(runMainQueueUntil(fake.queue, [&] { return !pushed(view(), "signInAddress").empty(); }));
    EXPECT_EQ(Json::parse(pushed(view(), "signInAddress").back()),
              (Json{{"address", fake.shell.openedUris().back()}, {"opened", opens}}));
    approve();
    EXPECT_EQ(answerOf(reply).value("ok", false), true);
  }
}

}  // namespace
}  // namespace morvi::test
