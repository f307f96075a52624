#include "platform/gtk/gtk_status_item.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/fake_bus_service.h"
#include "platform/gtk/gtk_test_support.h"

namespace morvi::platform {
namespace {

// These tests serve the tray's watcher or count on there being none.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

std::vector<GtkWidget*> children(GtkWidget* menu) {
  std::vector<GtkWidget*> result;
  GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* node = list; node != nullptr; node = node->next) result.push_back(GTK_WIDGET(node->data));
  g_list_free(list);
  return result;
}

std::string label(GtkWidget* item) {
  return gtk_menu_item_get_label(GTK_MENU_ITEM(item));
}

bool checked(GtkWidget* item) {
  return GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
}

// Xvfb has no tray host: the item must still take its icon, label and menu, and its menu must work.
TEST(GtkStatusItem, BuildsAndRebuildsItsMenuWithoutATrayHost) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  const test::BusNameTurn turn(kWatcherName);
  GtkStatusItem item;
  item.setIcon("/usr/share/morvilane/icons/morvilane-mark.svg");
  item.setLabel(" 1.2K");
  item.setAccessibleLabel("Morvilane, Revenue 1.2K");
  EXPECT_STREQ(app_indicator_get_label(item.indicator()), " 1.2K");
  EXPECT_STREQ(app_indicator_get_icon(item.indicator()), "morvilane-mark");
  EXPECT_STREQ(app_indicator_get_icon_desc(item.indicator()), "Morvilane, Revenue 1.2K");
  EXPECT_EQ(app_indicator_get_status(item.indicator()), APP_INDICATOR_STATUS_ACTIVE);

  std::vector<std::string> ran;
  const auto entry = [&](const std::string& title) {
    return MenuEntry{.title = title, .action = [&ran, title] { ran.push_back(title); }};
  };
  MenuEntry privacy{.title = "Privacy Filter", .checked = true};
  privacy.submenu = {entry("Off"), entry("Blur All Numbers")};
  privacy.submenu[1].checked = true;
  MenuEntry unavailable = entry("Check for Updates…");
  unavailable.enabled = false;
  item.setMenu(
      {entry("Open Morvilane"), MenuEntry{}, privacy, unavailable, MenuEntry{}, entry("Quit Morvilane")});

  ASSERT_EQ(GTK_WIDGET(app_indicator_get_menu(item.indicator())), item.menu());
  const auto items = children(item.menu());
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(label(items[0]), "Open Morvilane");
  EXPECT_FALSE(checked(items[0]));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[1]));
  EXPECT_EQ(label(items[2]), "Privacy Filter");
  EXPECT_TRUE(checked(items[2]));
  EXPECT_FALSE(gtk_widget_get_sensitive(items[3]));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[4]));

  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[2]));
  ASSERT_NE(submenu, nullptr);
  const auto levels = children(submenu);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_FALSE(checked(levels[0]));
  EXPECT_TRUE(checked(levels[1]));
  // Building a checked entry does not run its action.
  for (int round = 0; round < 100 && g_main_context_iteration(nullptr, FALSE); ++round) {
  }
  EXPECT_TRUE(ran.empty());

  // A click runs the action from the main loop, where the action may rebuild the menu at once.
  gtk_menu_item_activate(GTK_MENU_ITEM(levels[0]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items[5]));
  ASSERT_TRUE(test::runUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"Off", "Quit Morvilane"}));

  item.setMenu({entry("Open Morvilane")});
  ASSERT_EQ(children(item.menu()).size(), 1u);
  item.setLabel("");
  const char* cleared = app_indicator_get_label(item.indicator());
  EXPECT_EQ(std::string(cleared ? cleared : ""), "");
}

// The program's own icon folder of this build tree, as the program finds it beside bin/.
std::filesystem::path buildIconFolder() {
  const auto tests = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return tests.parent_path() / "share" / "morvilane" / "icons";
}

// Run from the build folder, the mark is not in the desktop's icon theme: it is found in the
// program's own folder. Without a watcher the indicator's own tray icon looks in GTK's icon theme,
// which gets the folder; a connected watcher gets it as the item's theme path.
TEST(GtkStatusItem, FindsTheMarkInTheProgramsOwnFolder) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  const test::BusNameTurn turn(kWatcherName);
  const std::string folder = buildIconFolder().string();
  GtkStatusItem item;
  item.setIconFolder(folder);
  EXPECT_STREQ(app_indicator_get_icon(item.indicator()), "morvilane");
  EXPECT_EQ(app_indicator_get_icon_theme_path(item.indicator()), nullptr) << "no watcher on the test display";
  EXPECT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "morvilane")) << folder;

  // The indicator's fallback icon runs from the main loop with the folder in place.
  test::runUntil([] { return false; }, 0.5);
  EXPECT_STREQ(app_indicator_get_icon(item.indicator()), "morvilane");

  test::FakeBusService watcher(
      kWatcherName, "/StatusNotifierWatcher",
      R"(<interface name="org.kde.StatusNotifierWatcher">
           <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
           <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
         </interface>)",
      [](const std::string& method, GVariant*) -> GVariant* {
        if (method == "RegisterStatusNotifierItem") return g_variant_new("()");
        return method == "Get" ? g_variant_new("(v)", g_variant_new_boolean(TRUE)) : nullptr;
      });
  ASSERT_TRUE(watcher.owned());
  ASSERT_TRUE(test::runUntil([&] { return app_indicator_get_icon_theme_path(item.indicator()) != nullptr; }));
  EXPECT_EQ(std::string(app_indicator_get_icon_theme_path(item.indicator())), folder);
  GtkIconTheme* hostTheme = gtk_icon_theme_new();
  gtk_icon_theme_append_search_path(hostTheme, app_indicator_get_icon_theme_path(item.indicator()));
  EXPECT_TRUE(gtk_icon_theme_has_icon(hostTheme, "morvilane"));
  g_object_unref(hostTheme);

  // Another symbol keeps the folder; a file of its own brings its own folder.
  item.setIcon("view-conceal-symbolic");
  EXPECT_EQ(std::string(app_indicator_get_icon_theme_path(item.indicator())), folder);
  item.setIcon("/opt/elsewhere/mark.svg");
  EXPECT_STREQ(app_indicator_get_icon_theme_path(item.indicator()), "/opt/elsewhere");
}

// A tray host is known from the StatusNotifier watcher: none on the test display until a watcher
// with a registered host appears; it goes again with the watcher.
TEST(GtkStatusItem, TellsWhetherATrayShowsIt) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  const test::BusNameTurn turn(kWatcherName);
  GtkStatusItem item;
  test::FakeBusService::settle();
  test::runPending();
  EXPECT_FALSE(item.hostAvailable()) << "Xvfb has no tray";

  bool hostRegistered = true;
  auto watcher = std::make_unique<test::FakeBusService>(
      kWatcherName, "/StatusNotifierWatcher",
      R"(<interface name="org.kde.StatusNotifierWatcher">
           <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
           <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
           <signal name="StatusNotifierHostRegistered"/>
         </interface>)",
      [&](const std::string& method, GVariant* parameters) -> GVariant* {
        if (method == "RegisterStatusNotifierItem") return g_variant_new("()");
        if (method != "Get" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) return nullptr;
        return g_variant_new("(v)", g_variant_new_boolean(hostRegistered));
      });
  ASSERT_TRUE(watcher->owned());
  EXPECT_TRUE(test::runUntil([&] { return item.hostAvailable(); }));

  watcher.reset();
  EXPECT_TRUE(test::runUntil([&] { return !item.hostAvailable(); }));

  // A watcher without a host yet, then a host registering with it.
  hostRegistered = false;
  watcher = std::make_unique<test::FakeBusService>(
      kWatcherName, "/StatusNotifierWatcher",
      R"(<interface name="org.kde.StatusNotifierWatcher">
           <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
           <signal name="StatusNotifierHostRegistered"/>
         </interface>)",
      [&](const std::string& method, GVariant*) -> GVariant* {
        return method == "Get" ? g_variant_new("(v)", g_variant_new_boolean(hostRegistered)) : nullptr;
      });
  test::FakeBusService::settle();
  test::runPending();
  test::FakeBusService::settle();
  test::runPending();
  EXPECT_FALSE(item.hostAvailable());
  hostRegistered = true;
  watcher->emit("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered", nullptr);
  EXPECT_TRUE(test::runUntil([&] { return item.hostAvailable(); }));
}

}  // namespace
}  // namespace morvi::platform
