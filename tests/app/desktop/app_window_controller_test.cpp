#include "desktop/app_window_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// A new window comes into sight once its page has drawn, however often it was asked for
// meanwhile; a page that never says so gets its window in sight after a wait, counted again once
// the page has loaded. Another page's first frame reveals nothing.
TEST_F(AppWindowTest, ANewWindowComesIntoSightOnceItsPageHasDrawn) {
  auto& window = open("sources");
  open("settings");
  ready(window);
  test::LooseHost other(*app, WebHost::Mode::app);
  request(other.view, "drawn");
  // On two cores beside thirty busy loops a page has taken fifty seconds from loading to drawing.
  fake.queue.advance(55);
  EXPECT_EQ(window.presentCount(), 2);
  EXPECT_EQ(window.revealCount(), 0) << "a loaded page slow to draw";

  request(window.view(), "drawn");
  EXPECT_EQ(window.revealCount(), 1);
  request(window.view(), "drawn");
  fake.queue.advance(AppWindowController::firstFrameWait);
  EXPECT_EQ(window.revealCount(), 1) << "once";

  window.userClose();
  settle();
  auto& again = open(std::nullopt);
  fake.queue.advance(AppWindowController::loadWait - 0.5);
  ready(again);
  fake.queue.advance(AppWindowController::firstFrameWait - 0.5);
  EXPECT_EQ(again.revealCount(), 0) << "a page slow to load has the whole wait to draw";
  fake.queue.advance(1);
  EXPECT_EQ(again.revealCount(), 1) << "a page that never reports";

  again.userClose();
  settle();
  auto& stuck = open(std::nullopt);
  fake.queue.advance(AppWindowController::loadWait + 0.5);
  EXPECT_EQ(stuck.revealCount(), 1) << "a page that never loads";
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

TEST_F(AppWindowTest, OpenWindowShowsEveryDashboard) {
  EXPECT_EQ(controller().openDashboards(), std::nullopt);
  auto& window = open(std::nullopt);
  auto ids = controller().openDashboards();
  ASSERT_TRUE(ids.has_value());
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(*ids, (std::vector<std::string>{"a", "b"}));

  window.userClose();
  settle();
  EXPECT_FALSE(controller().isOpen());
  EXPECT_EQ(controller().host(), nullptr);
  EXPECT_EQ(controller().openDashboards(), std::nullopt);
}

// "Show in the taskbar" decides whether the window has a taskbar entry; without a tray the window
// is the only way in and always has one. The setting acts on an open window at once.
TEST_F(AppWindowTest, TheTaskbarEntryFollowsTheSettingAndTheTray) {
  const struct {
    bool setting;
    bool tray;
    bool inTaskbar;
  } cases[] = {
      {false, true, false},
      {true, true, true},
      {false, false, true},
      {true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("setting ") + (c.setting ? "on" : "off") + (c.tray ? ", a tray" : ", no tray"));
    fake.statusItem.setHostAvailable(c.tray);
    app->store().update([&c](Settings& settings) { settings.showDockIcon = c.setting; });
    auto& window = open(std::nullopt);
    EXPECT_EQ(window.inTaskbar(), c.inTaskbar);
    window.userClose();
    settle();
  }

  fake.statusItem.setHostAvailable(true);
  app->store().update([](Settings& settings) { settings.showDockIcon = false; });
  auto& window = open(std::nullopt);
  EXPECT_EQ(window.inTaskbar(), false);
  request(window.view(), "setSettings", {{"showDockIcon", true}});
  EXPECT_EQ(window.inTaskbar(), true);
  request(window.view(), "setSettings", {{"showDockIcon", false}});
  EXPECT_EQ(window.inTaskbar(), false);
}

TEST_F(AppWindowTest, QuitInTheWindowsMenuQuitsTheProgram) {
  auto& window = open(std::nullopt);
  window.chooseQuit();
  EXPECT_EQ(fake.shell.quitCount(), 1);
}

// Every way of closing the window or quitting asks a page holding unsaved edits first, as its own
// Cancel does, and goes on only once the page answers that its user chose to discard them.
TEST_F(AppWindowTest, ClosingOrQuittingWithUnsavedEditsAsksThePageFirst) {
  struct Way {
    const char* name;
    std::function<void(FakeAppWindow&)> ask;
    bool quits;
  };
  const std::vector<Way> ways{
      {"the frame's close button, the menu's Close or Ctrl+W", [](FakeAppWindow& w) { w.userClose(); }, false},
      {"the page's close button", [this](FakeAppWindow& w) { request(w.view(), "closeWindow"); }, false},
      {"Ctrl+Q or the window menu's Quit", [](FakeAppWindow& w) { w.chooseQuit(); }, true},
      {"the status menu's Quit", [this](FakeAppWindow&) { EXPECT_TRUE(fake.statusItem.activate("Quit Morvilane")); },
       true},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    auto& window = open(std::nullopt);
    ready(window);
    const int quits = fake.shell.quitCount();
    request(window.view(), "unsavedEdits", {{"unsaved", true}});
    const int presented = window.presentCount();
    way.ask(window);
    settle();
    ASSERT_TRUE(controller().isOpen()) << "nothing is closed before the page answers";
    EXPECT_EQ(fake.shell.quitCount(), quits);
    EXPECT_EQ(pushed(window.view(), "confirmClose"),
              std::vector<std::string>{way.quits ? R"({"quit":true})" : R"({"quit":false})"});
    EXPECT_EQ(window.presentCount(), presented + 1) << "the question is asked where it can be seen";

    // The user chose to discard the edits: the page says so and the close or quit goes on.
    request(window.view(), way.quits ? "quit" : "closeWindow", {{"discard", true}});
    settle();
    EXPECT_EQ(fake.shell.quitCount(), quits + (way.quits ? 1 : 0));
    if (way.quits) request(window.view(), "closeWindow", {{"discard", true}});
    EXPECT_FALSE(controller().isOpen());
  }
}

// A page that does not take the question (stuck in its own script) cannot hold the window open:
// after a while the window asks in a dialog of its own, whose Cancel keeps everything. A page that
// takes the question in time is left to ask alone, however long its user takes to answer.
TEST_F(AppWindowTest, APageThatDoesNotTakeTheQuestionIsAskedAboutNatively) {
  struct Case {
    const char* name;
    bool quits;
    std::optional<size_t> chosen;
  };
  const std::vector<Case> cases{
      {"cancelled close", false, 0}, {"dialog dismissed", false, std::nullopt},
      {"close anyway", false, 1},    {"quit anyway", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& window = open(std::nullopt);
    ready(window);
    const int quits = fake.shell.quitCount();
    const size_t asked = fake.dialogs.questions().size();
    request(window.view(), "unsavedEdits", {{"unsaved", true}});
    if (c.quits) {
      window.chooseQuit();
    } else {
      window.userClose();
    }
    fake.queue.advance(AppWindowController::pageAnswerWait - 0.5);
    settle();
    ASSERT_EQ(fake.dialogs.questions().size(), asked) << "the page still has time to take it";
    fake.dialogs.answerNextQuestion(c.chosen);
    fake.queue.advance(1);
    settle();
    ASSERT_EQ(fake.dialogs.questions().size(), asked + 1);
    const auto& question = fake.dialogs.questions().back();
    EXPECT_EQ(question.message, "The window's page is not responding");
    EXPECT_EQ(question.buttons,
              (std::vector<std::string>{"Cancel", c.quits ? "Quit Anyway" : "Close Anyway"}));
    const bool goes = c.chosen == 1;
    EXPECT_EQ(fake.shell.quitCount(), quits + (goes && c.quits ? 1 : 0));
    EXPECT_EQ(controller().isOpen(), !(goes && !c.quits));
    if (controller().isOpen()) controller().close();
    settle();
  }

  auto& window = open(std::nullopt);
  ready(window);
  const size_t asked = fake.dialogs.questions().size();
  request(window.view(), "unsavedEdits", {{"unsaved", true}});
  window.userClose();
  settle();
  request(window.view(), "closeQuestionTaken");
  fake.queue.advance(AppWindowController::pageAnswerWait * 10);
  settle();
  EXPECT_TRUE(controller().isOpen());
  EXPECT_EQ(fake.dialogs.questions().size(), asked) << "the page took the question: no dialog of the window's";
}

// Without edits to lose, or once the page has saved them, closing and quitting ask nothing; a page
// that loads again holds no edits, and another page's word is not this window's.
TEST_F(AppWindowTest, ClosingWithoutUnsavedEditsAsksNothing) {
  auto& window = open(std::nullopt);
  ready(window);
  request(window.view(), "unsavedEdits", {{"unsaved", true}});
  request(window.view(), "unsavedEdits", {{"unsaved", false}});
  window.chooseQuit();
  EXPECT_EQ(fake.shell.quitCount(), 1);

  request(window.view(), "unsavedEdits", {{"unsaved", true}});
  ready(window);
  test::LooseHost other(*app, WebHost::Mode::app);
  request(other.view, "unsavedEdits", {{"unsaved", true}});
  window.userClose();
  settle();
  EXPECT_FALSE(controller().isOpen()) << "closed without a question";

  auto& again = open(std::nullopt);
  ready(again);
  app->quit();
  EXPECT_EQ(fake.shell.quitCount(), 2);
}

// On a desktop without a tray, closing the window says once a run that the program goes on and
// how to quit; the notice brings the window back. With a tray nothing is said.
TEST_F(AppWindowTest, WithoutATrayClosingTheWindowSaysHowToQuitOnce) {
  const auto notices = [this] {
    return std::count_if(fake.notifier.posts().begin(), fake.notifier.posts().end(), [](const auto& post) {
      return post.id == AppWindowController::runningNoticeId;
    });
  };
  open(std::nullopt).userClose();
  settle();
  EXPECT_EQ(notices(), 0) << "the tray is the way back";

  fake.statusItem.setHostAvailable(false);
  open(std::nullopt).userClose();
  settle();
  ASSERT_EQ(notices(), 1);
  const auto& notice = fake.notifier.posts().back();
  EXPECT_EQ(notice.title, "Morvilane keeps running");
  EXPECT_NE(notice.body.find("Quit Morvilane"), std::string::npos);
  EXPECT_NE(notice.body.find("Ctrl+Q"), std::string::npos);

  controller().show(std::nullopt);
  controller().close();
  settle();
  EXPECT_EQ(notices(), 1) << "once a run";

  EXPECT_TRUE(fake.notifier.activate(AppWindowController::runningNoticeId));
  settle();
  EXPECT_TRUE(controller().isOpen());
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
