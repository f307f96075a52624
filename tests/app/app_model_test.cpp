#include "app/app_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/google/google_oauth.h"
#include "core/support/keychain.h"
#include "desktop/app_window_controller.h"
#include "desktop/hot_keys.h"
#include "support/fake_provider.h"

namespace morvi::test {
namespace {

Json dashboard(const std::string& id) {
  return {{"id", id}, {"name", "Board " + id}, {"widgets", Json::array()}};
}

// A snapshot with one result and one source status, stamped at `at`.
Snapshot snapshotAt(double at) {
  Snapshot snapshot;
  snapshot.at = at;
  QueryResult result;
  result.status = "ok";
  result.value = 42;
  result.asOf = at - 5;
  snapshot.results["prj_a|revenue|7d|total"] = result;
  snapshot.sources["src_a"] = SourceStatus{.state = "ok", .lastFetch = at - 5, .nextFetch = at + 300};
  return snapshot;
}

class AppModelTest : public AppTest {
 protected:
  // A finished set-up with one dashboard, so the start shows a wallpaper and no window.
  void startOnboarded() {
    makeApp();
    app->store().saveDashboard(dashboard("main"));
    app->store().update([](Settings& settings) { settings.onboarded = true; });
    app->start();
    settle();
  }

  platform::FakeWebView& wallpaperView() {
    const auto windows = fake.windows.wallpapers();
    EXPECT_EQ(windows.size(), 1u);
    return windows.front()->view();
  }
};

TEST_F(AppModelTest, AFirstLaunchOpensTheWindowAndAFinishedOneOnlyTheWallpaper) {
  startApp();
  ASSERT_NE(fake.windows.appWindow(), nullptr);
  EXPECT_EQ(fake.windows.appWindow()->view().loads(),
            std::vector<std::string>{"morvi://app/index.html?mode=app"});
  EXPECT_TRUE(fake.windows.hasSchemeHandler());
  app.reset();

  startOnboarded();
  EXPECT_EQ(fake.windows.appWindow(), nullptr);
  EXPECT_EQ(wallpaperView().loads(),
            std::vector<std::string>{"morvi://app/index.html?mode=wallpaper&display=display-0"});
}

TEST_F(AppModelTest, EventsReachOnlyPagesThatAreReady) {
  startOnboarded();
  auto& view = wallpaperView();
  app->pushState();
  app->snapshotArrived(std::make_shared<Snapshot>(snapshotAt(1000)));
  EXPECT_TRUE(view.pushes().empty());

  request(view, "ready");
  app->pushState();
  ASSERT_EQ(pushed(view, "state").size(), 1u);
  const auto state = JsonCodec::parse(pushed(view, "state")[0]);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["mode"], "wallpaper");
  // The snapshot came before the page was ready: it asks for its state instead.
  EXPECT_TRUE(pushed(view, "snapshot").empty());
  EXPECT_EQ((*state)["snapshot"]["at"], 1000);
}

TEST_F(AppModelTest, SnapshotsThatOnlyRenewTimeStampsReachNoWallpaper) {
  startOnboarded();
  auto& view = wallpaperView();
  request(view, "ready");

  app->snapshotArrived(std::make_shared<Snapshot>(snapshotAt(1000)));
  ASSERT_EQ(pushed(view, "snapshot").size(), 1u);
  EXPECT_EQ(pushed(view, "snapshot")[0], snapshotAt(1000).toJsonText());

  app->snapshotArrived(std::make_shared<Snapshot>(snapshotAt(2000)));
  EXPECT_EQ(pushed(view, "snapshot").size(), 1u);
  // The state document keeps the snapshot last pushed.
  EXPECT_EQ(app->lastSnapshotObject()["at"], 1000);
  EXPECT_EQ(app->lastSnapshot()->at, 2000);

  // A new back-off or interval is news.
  for (const auto change : {&SourceStatus::limitedUntil, &SourceStatus::interval}) {
    Snapshot changed = snapshotAt(3000);
    changed.sources["src_a"].*change = 9999;
    app->snapshotArrived(std::make_shared<Snapshot>(changed));
  }
  EXPECT_EQ(pushed(view, "snapshot").size(), 3u);
  EXPECT_EQ(pushed(view, "snapshot")[2], app->lastSnapshot()->toJsonText());
  EXPECT_EQ(app->lastSnapshotObject()["at"], 3000);
  EXPECT_EQ(app->lastSnapshotObject()["sources"]["src_a"]["interval"], 9999);

  // With the application window open every snapshot goes to every ready page.
  app->window().show(std::nullopt);
  auto& window = fake.windows.appWindow()->view();
  request(window, "ready");
  view.clearScripts();
  window.clearScripts();
  Snapshot again = snapshotAt(4000);
  again.sources["src_a"].interval = 9999;
  for (const double at : {5000, 6000}) {
    again.at = at;
    app->snapshotArrived(std::make_shared<Snapshot>(again));
  }
  EXPECT_EQ(pushed(view, "snapshot").size(), 2u);
  EXPECT_EQ(pushed(window, "snapshot").size(), 2u);
}

TEST_F(AppModelTest, ThePrivacyHotKeyTogglesBetweenOffAndTheRememberedLevel) {
  makeApp();
  app->store().update([](Settings& settings) { settings.privacyLevel = "numbers"; });
  app->start();
  settle();
  const auto privacyKey = HotKeys::parse("ctrl+alt+cmd+p");
  const auto revealKey = HotKeys::parse("ctrl+alt+cmd+d");
  ASSERT_TRUE(privacyKey && revealKey);
  const auto press = [&](const std::string& key) {
    ASSERT_TRUE(fake.hotKeys.press(key));
    settle();
  };

  press(*privacyKey);
  EXPECT_EQ(app->store().settings().privacy, "numbers");
  EXPECT_FALSE(app->autoPrivacy());

  app->setPrivacy("sensitive", true);
  EXPECT_TRUE(app->autoPrivacy());
  press(*privacyKey);
  EXPECT_EQ(app->store().settings().privacy, "off");
  EXPECT_FALSE(app->autoPrivacy());
  press(*privacyKey);
  EXPECT_EQ(app->store().settings().privacy, "numbers");
  EXPECT_EQ(app->store().settings().privacyLevel, "numbers");

  press(*revealKey);
  EXPECT_EQ(fake.shell.toggleDesktopCount(), 1);
}

TEST_F(AppModelTest, PrivacyLevelsOutsideTheFourOrAlreadySetChangeNothing) {
  startApp();
  app->setPrivacy("sensitive", true);
  ASSERT_TRUE(app->autoPrivacy());
  app->setPrivacy("sensitive", false);
  EXPECT_TRUE(app->autoPrivacy());
  app->setPrivacy("everything", false);
  EXPECT_EQ(app->store().settings().privacy, "sensitive");
  app->setPrivacy("numbers", false);
  EXPECT_FALSE(app->autoPrivacy());
}

TEST_F(AppModelTest, TheUsageReportGoesOutOncePerUtcDay) {
  auto& server = FakeProvider::shared();
  server.reset();
  server.reply("POST", MORVI_MAKER_HOST, "/api/usage", FakeReply::text("busy", 503));
  server.replyAlways("POST", MORVI_MAKER_HOST, "/api/usage", FakeReply::json(Json::object()));
  const auto reports = [&server] {
    std::vector<Json> list;
    for (const auto& sent : server.requests()) {
      if (sent.path == "/api/usage") list.push_back(sent.json());
    }
    return list;
  };

  // Nothing before the user finished setting up.
  startApp();
  app->reportUsage();
  settle();
  EXPECT_TRUE(reports().empty());

  // The first report goes out 90 s after the start; its answer is 503, so the day stays open.
  app->store().update([](Settings& settings) { settings.onboarded = true; });
  fake.queue.advance(90);
  settle();
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(fake.defaults.string("usageDay"), std::nullopt);
  const std::string install = reports()[0]["install"];
  EXPECT_THAT(install,
              testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));

  // Later firings (every six hours) try again until one is taken, then rest for the day.
  app->reportUsage();
  settle();
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(fake.defaults.string("usageDay"), "2025-06-15");
  app->reportUsage();
  settle();
  EXPECT_EQ(reports().size(), 2u);

  // 22:30 on the 15th in New York is already the 16th in UTC, and the day key follows UTC.
  TimeZoneGuard newYork("America/New_York");
  now = 1'750'041'000;  // 2025-06-16T02:30:00Z
  app->reportUsage();
  settle();
  ASSERT_EQ(reports().size(), 3u);
  EXPECT_EQ(reports()[2]["install"], install);
  EXPECT_EQ(fake.defaults.string("usageDay"), "2025-06-16");
}

TEST_F(AppModelTest, AClientSecretLeftInTheSettingsFileMovesToTheKeyring) {
  writeDataFile("settings.json",
                R"({"googleClientId":"own","googleClientSecret":"s3cret","onboarded":true})");
  startApp();
  EXPECT_EQ(Keychain::get(std::string(GoogleOAuth::ownClientRef)), (StringMap{{"secret", "s3cret"}}));
  EXPECT_EQ(app->store().settings().googleClientSecret, "");
  EXPECT_EQ(readText(home.path() / "settings.json").find("s3cret"), std::string::npos);
  EXPECT_TRUE(app->ownClientSecretStored());
  EXPECT_EQ(app->stateObject(nullptr)["settings"]["googleClientSecret"],
            "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
}

TEST_F(AppModelTest, AClientSecretAlreadyInTheKeyringWinsOverTheFilesCopy) {
  Keychain::set(std::string(GoogleOAuth::ownClientRef), {{"secret", "in use"}});
  writeDataFile("settings.json", R"({"googleClientId":"own","googleClientSecret":"stale"})");
  startApp();
  EXPECT_EQ(Keychain::get(std::string(GoogleOAuth::ownClientRef)), (StringMap{{"secret", "in use"}}));
  EXPECT_EQ(app->store().settings().googleClientSecret, "");
  EXPECT_TRUE(app->ownClientSecretStored());
}

TEST_F(AppModelTest, AClientSecretStaysInTheFileWhileTheKeyringIsUnavailable) {
  keyring->setUnavailable(2);
  writeDataFile("settings.json", R"({"googleClientId":"own","googleClientSecret":"s3cret"})");
  startApp();
  EXPECT_EQ(app->store().settings().googleClientSecret, "s3cret");
  EXPECT_FALSE(app->ownClientSecretStored());
  EXPECT_EQ(app->stateObject(nullptr)["settings"]["googleClientSecret"], "");
}

TEST_F(AppModelTest, OnlyARealChangeOfScreensRelaysTheWallpaper) {
  startOnboarded();
  auto& view = wallpaperView();
  request(view, "ready");
  app->displaysChanged();
  const size_t states = pushed(view, "state").size();
  app->displaysChanged();
  EXPECT_EQ(pushed(view, "state").size(), states);

  auto screens = fake.screens.list();
  screens.push_back(platform::FakeScreens::make(1, "edid-2", {1920, 0, 1280, 1024}));
  fake.screens.set(screens);
  app->displaysChanged();
  settle();
  EXPECT_EQ(pushed(view, "state").size(), states + 1);
  EXPECT_EQ(fake.windows.wallpapers().size(), 2u);
}

}  // namespace
}  // namespace morvi::test
