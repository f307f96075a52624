#include "desktop/app_window_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/app_fixture.h"

namespace morvi {
namespace {

using platform::FakeAppWindow;

class AppWindowTest : public test::AppTest {
 protected:
  void SetUp() override {
    makeApp();
    app->store().saveDashboard({{"id", "a"}, {"name", "A"}, {"widgets", Json::array()}});
    app->store().saveDashboard({{"id", "b"}, {"name", "B"}, {"widgets", Json::array()}});
    app->store().update([](Settings& settings) { settings.onboarded = true; });
    app->start();
    settle();
  }

  AppWindowController& controller() { return app->window(); }

  FakeAppWindow& open(const std::optional<std::string>& page) {
    controller().show(page);
    settle();
    EXPECT_NE(fake.windows.appWindow(), nullptr);
    return *fake.windows.appWindow();
  }

  void ready(FakeAppWindow& window) {
    window.view().send(R"({"op": "ready"})");
    settle();
  }
};

TEST_F(AppWindowTest, ANewWindowGetsItsPageOnceThePageIsReady) {
  EXPECT_FALSE(controller().isOpen());
  auto& window = open("sources");
  EXPECT_EQ(window.options().width, 1240);
  EXPECT_EQ(window.options().height, 800);
  EXPECT_EQ(window.options().minWidth, 1000);
  EXPECT_EQ(window.options().minHeight, 640);
  EXPECT_EQ(window.options().frameName, "MorvilaneMain");
  EXPECT_EQ(window.presentCount(), 1);
  ASSERT_EQ(window.view().loads().size(), 1u);
  EXPECT_EQ(window.view().loads()[0], "morvi://app/index.html?mode=app");
  EXPECT_TRUE(pushed(window.view(), "navigate").empty());

  ready(window);
  EXPECT_EQ(pushed(window.view(), "navigate"), std::vector<std::string>{"\"sources\""});
  ready(window);  // a reloaded page starts where it is
  EXPECT_EQ(pushed(window.view(), "navigate").size(), 1u);
}

TEST_F(AppWindowTest, APageAskedForWhileLoadingIsTheOneShown) {
  auto& window = open("sources");
  open("settings");
  EXPECT_EQ(window.presentCount(), 2);
  ready(window);
  EXPECT_EQ(pushed(window.view(), "navigate"), std::vector<std::string>{"\"settings\""});
}

TEST_F(AppWindowTest, AnOpenWindowNavigatesAtOnceAndComesForward) {
  auto& window = open(std::nullopt);
  ready(window);
  EXPECT_TRUE(pushed(window.view(), "navigate").empty());
  open("settings");
  EXPECT_EQ(pushed(window.view(), "navigate"), std::vector<std::string>{"\"settings\""});
  EXPECT_EQ(window.presentCount(), 2);
  open(std::nullopt);
  EXPECT_EQ(pushed(window.view(), "navigate").size(), 1u);
  EXPECT_EQ(window.presentCount(), 3);
  EXPECT_EQ(fake.windows.appWindowsCreated(), 1);
}

TEST_F(AppWindowTest, OpenWindowShowsEveryDashboardAndTheTaskbarEntry) {
  EXPECT_EQ(controller().openDashboards(), std::nullopt);
  EXPECT_EQ(fake.shell.taskbarPresence(), false);
  auto& window = open(std::nullopt);
  auto ids = controller().openDashboards();
  ASSERT_TRUE(ids.has_value());
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(*ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fake.shell.taskbarPresence(), true);
  EXPECT_EQ(window.inTaskbar(), true);

  window.userClose();
  settle();
  EXPECT_FALSE(controller().isOpen());
  EXPECT_EQ(controller().host(), nullptr);
  EXPECT_EQ(controller().openDashboards(), std::nullopt);
  EXPECT_EQ(fake.shell.taskbarPresence(), false);

  app->store().update([](Settings& settings) { settings.showDockIcon = true; });
  controller().applyTaskbarPresence();
  EXPECT_EQ(fake.shell.taskbarPresence(), true);
  open(std::nullopt).userClose();
  settle();
  EXPECT_EQ(fake.shell.taskbarPresence(), true) << "the setting keeps the entry";
}

TEST_F(AppWindowTest, ReopeningBuildsAFreshWindowAndPage) {
  auto& first = open("help");
  controller().close();
  settle();
  EXPECT_EQ(fake.windows.appWindow(), nullptr);
  auto& second = open(std::nullopt);
  EXPECT_NE(&first, &second);
  ready(second);
  EXPECT_TRUE(pushed(second.view(), "navigate").empty()) << "the first window's page went with it";
  EXPECT_EQ(fake.windows.appWindowsCreated(), 2);
}

TEST_F(AppWindowTest, FollowsTheAppearanceSetting) {
  const struct {
    const char* appearance;
    bool systemDark;
    bool dark;
  } cases[] = {
      {"dark", false, true},
      {"light", true, false},
      {"system", true, true},
      {"system", false, false},
  };
  auto& window = open(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.appearance) + (c.systemDark ? " on a dark system" : " on a light system"));
    app->store().update([&c](Settings& settings) { settings.appearance = c.appearance; });
    fake.settings.setAppearance({.dark = c.systemDark});
    controller().applyAppearance();
    EXPECT_EQ(window.dark(), c.dark);
  }
}

TEST_F(AppWindowTest, ZoomAndDragActOnAnOpenWindowOnly) {
  controller().zoom();
  controller().startDrag();
  controller().close();
  auto& window = open(std::nullopt);
  controller().zoom();
  controller().startDrag();
  EXPECT_EQ(window.zoomCount(), 1);
  EXPECT_EQ(window.dragCount(), 1);
}

}  // namespace
}  // namespace morvi
