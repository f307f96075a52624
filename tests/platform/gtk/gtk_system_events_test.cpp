#include "platform/gtk/gtk_system_events.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/fake_bus_service.h"
#include "platform/gtk/gtk_test_support.h"

namespace morvi::platform {
namespace {

constexpr const char* kScreenSaverXml = R"(
  <interface name="org.gnome.ScreenSaver">
    <method name="GetActive">
      <arg type="b" name="active" direction="out"/>
    </method>
    <signal name="ActiveChanged">
      <arg type="b" name="active"/>
    </signal>
  </interface>)";

// The test session has no system bus: no UPower, no logind, no power profiles. The screen saver is
// played by the test on the session bus; it is dark already when the program starts.
TEST(GtkSystemEvents, AnswersDefaultsWithoutServicesAndFollowsTheScreenSaver) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  test::FakeBusService screenSaver("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", kScreenSaverXml,
                                   [](const std::string& method, GVariant*) -> GVariant* {
                                     return method == "GetActive" ? g_variant_new("(b)", TRUE) : nullptr;
                                   });
  ASSERT_TRUE(screenSaver.owned());

  GtkSystemEvents events;
  int powerChanges = 0;
  int wakes = 0;
  std::vector<bool> asleep;
  events.onPowerChanged([&] { ++powerChanges; });
  events.onWake([&] { ++wakes; });
  events.onScreensAsleep([&](bool value) { asleep.push_back(value); });
  ASSERT_TRUE(test::runUntil([&] { return !asleep.empty(); }));
  EXPECT_EQ(asleep, std::vector<bool>{true});

  const auto activeChanged = [&](const char* interface, bool active) {
    screenSaver.emit("/org/gnome/ScreenSaver", interface, "ActiveChanged", g_variant_new("(b)", active));
  };
  // Heard only from the owner of the screen saver's name, and only when the state changes.
  activeChanged("org.freedesktop.ScreenSaver", false);
  activeChanged("org.gnome.ScreenSaver", true);
  activeChanged("org.gnome.ScreenSaver", false);
  test::FakeBusService::settle();
  EXPECT_EQ(asleep, (std::vector<bool>{true, false}));

  EXPECT_EQ(events.power(), PowerState{});
  EXPECT_EQ(powerChanges, 0);
  EXPECT_EQ(wakes, 0);
}

}  // namespace
}  // namespace morvi::platform
