#include "platform/gtk/gtk_status_item.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>
#include <vector>

#include "platform/gtk/gtk_test_support.h"

namespace morvi::platform {
namespace {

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
  GtkStatusItem item;
  item.setIcon("/usr/share/morvilane/icons/morvilane-mark.svg");
  item.setLabel(" 1.2K");
  item.setAccessibleLabel("Morvilane, Revenue 1.2K");
  EXPECT_STREQ(app_indicator_get_label(item.indicator()), " 1.2K");
  EXPECT_STREQ(app_indicator_get_icon(item.indicator()), "morvilane-mark");
  EXPECT_STREQ(app_indicator_get_icon_theme_path(item.indicator()), "/usr/share/morvilane/icons");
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

}  // namespace
}  // namespace morvi::platform
