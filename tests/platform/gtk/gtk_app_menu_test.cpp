#include "platform/gtk/gtk_app_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_app_window.h"
#include "platform/gtk/gtk_test_support.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/gtk/root_messages.h"
#include "platform/gtk/x11_support.h"
#include "support/test_environment.h"

namespace morvi::platform {
namespace {

constexpr const char* kSkipTaskbar = "_NET_WM_STATE_SKIP_TASKBAR";
constexpr long kIconicState = 3;  // ICCCM: the window asks to be minimised

struct MenuLine {
  std::string label;
  std::string action;
  std::string accel;
  bool operator==(const MenuLine&) const = default;
};

std::string textAttribute(GMenuModel* model, int index, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return "";
  std::string text = value;
  g_free(value);
  return text;
}

// The menu's sections, each a list of its entries.
std::vector<std::vector<MenuLine>> sections(GMenuModel* menu) {
  std::vector<std::vector<MenuLine>> result;
  for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
    GMenuModel* section = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION);
    if (section == nullptr) continue;
    std::vector<MenuLine> lines;
    for (int j = 0; j < g_menu_model_get_n_items(section); ++j) {
      lines.push_back({textAttribute(section, j, G_MENU_ATTRIBUTE_LABEL),
                       textAttribute(section, j, G_MENU_ATTRIBUTE_ACTION),
                       textAttribute(section, j, "accel")});
    }
    g_object_unref(section);
    result.push_back(std::move(lines));
  }
  return result;
}

GtkWidget* menuButton(GtkWidget* header) {
  GtkWidget* found = nullptr;
  gtk_container_foreach(
      GTK_CONTAINER(header),
      [](GtkWidget* child, gpointer data) {
        if (GTK_IS_MENU_BUTTON(child)) *static_cast<GtkWidget**>(data) = child;
      },
      &found);
  return found;
}

class GtkAppMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
    folder_ = test::makeTempFolder("app-menu");
    test::writeText(folder_ / "index.html", "<!doctype html><title>app</title><p>Revenue today</p>");
    defaults_ = std::make_unique<Defaults>(folder_ / "defaults.json");
    windows_ = std::make_unique<GtkWindows>(*defaults_, nullptr);
    windows_->setSchemeHandler(test::folderHandler(folder_));
  }

  std::unique_ptr<GtkAppWindow> make() {
    std::unique_ptr<GtkAppWindow> window(static_cast<GtkAppWindow*>(windows_->createAppWindow({}).release()));
    window->onClosed([this] { ++closed_; });
    window->onQuit([this] { ++quits_; });
    return window;
  }

  void show(GtkAppWindow& window) {
    window.present();
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(window.widget()); }));
  }

  // Ctrl and a key pressed in the window, handed to GTK as the X server's event would be: through
  // the window's key handling, where the page has the focus.
  static void press(GtkAppWindow& window, guint key) {
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &keys, &count));
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window.widget())));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = GDK_CONTROL_MASK;
    event->key.keyval = key;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  std::filesystem::path folder_;
  std::unique_ptr<Defaults> defaults_;
  std::unique_ptr<GtkWindows> windows_;
  int closed_ = 0;
  int quits_ = 0;
};

// The main menu of the program, in the header bar's menu button, in the Linux order of sections.
TEST_F(GtkAppMenuTest, TheHeaderBarHoldsTheMainMenu) {
  auto window = make();
  GtkWidget* header = gtk_window_get_titlebar(GTK_WINDOW(window->widget()));
  ASSERT_TRUE(GTK_IS_HEADER_BAR(header));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_header_bar_get_custom_title(GTK_HEADER_BAR(header)))),
               "Morvilane");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window->widget())), "Morvilane");
  EXPECT_TRUE(gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(header)));
  GtkWidget* button = menuButton(header);
  ASSERT_NE(button, nullptr);
  const std::vector<std::vector<MenuLine>> expected = {
      {{"Quit Morvilane", "morvi.quit", "<Control>q"}},
      {{"Undo", "morvi.undo", "<Control>z"},
       {"Redo", "morvi.redo", "<Shift><Control>z"},
       {"Cut", "morvi.cut", "<Control>x"},
       {"Copy", "morvi.copy", "<Control>c"},
       {"Paste", "morvi.paste", "<Control>v"},
       {"Select All", "morvi.select-all", "<Control>a"}},
      {{"Close", "morvi.close", "<Control>w"}, {"Minimize", "morvi.minimize", "<Control>m"}},
  };
  EXPECT_EQ(sections(gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(button))), expected);

  GActionGroup* actions = gtk_widget_get_action_group(window->widget(), "morvi");
  ASSERT_NE(actions, nullptr);
  for (const auto& section : expected) {
    for (const auto& line : section) {
      EXPECT_TRUE(g_action_group_has_action(actions, line.action.substr(6).c_str())) << line.action;
    }
  }
}

// The header bar is the window's only title row: it carries the page's title, and the program's
// name while the page has none. The window itself, as the taskbar lists it, keeps its own title.
TEST_F(GtkAppMenuTest, TheHeaderBarShowsThePagesTitle) {
  auto window = make();
  ASSERT_NO_FATAL_FAILURE(show(*window));
  auto* header = GTK_HEADER_BAR(gtk_window_get_titlebar(GTK_WINDOW(window->widget())));
  const std::string windowTitle = gtk_window_get_title(GTK_WINDOW(window->widget()));
  const auto shown = [&] {
    return std::string(gtk_label_get_text(GTK_LABEL(gtk_header_bar_get_custom_title(header))));
  };
  ASSERT_TRUE(test::loadAndWait(window->webView().view(),
                                [&] { window->webView().load("morvi://app/index.html?mode=app"); }));
  EXPECT_TRUE(test::runUntil([&] { return shown() == "app"; })) << shown();

  for (const auto& [title, expected] : {std::pair{"Morvilane \u2014 Sources", "Morvilane \u2014 Sources"},
                                        std::pair{"", windowTitle.c_str()}}) {
    test::callScript(window->webView().view(), std::string("document.title = '") + title + "'; return null;");
    EXPECT_TRUE(test::runUntil([&] { return shown() == expected; })) << shown();
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(window->widget())), windowTitle);
  }
}

// Ctrl+Q quits, Ctrl+M asks the window manager to minimise the window, Ctrl+W closes it.
TEST_F(GtkAppMenuTest, TheWindowsKeysQuitMinimiseAndClose) {
  auto window = make();
  ASSERT_NO_FATAL_FAILURE(show(*window));
  ASSERT_TRUE(test::loadAndWait(window->webView().view(),
                                [&] { window->webView().load("morvi://app/index.html?mode=app"); }));
  gtk_widget_grab_focus(GTK_WIDGET(window->webView().view()));

  press(*window, GDK_KEY_q);
  EXPECT_TRUE(test::runUntil([&] { return quits_ == 1; }));
  EXPECT_EQ(closed_, 0);

  test::RootMessages requests;
  const unsigned long id = test::xid(window->widget());
  press(*window, GDK_KEY_m);
  const auto iconify = requests.next("WM_CHANGE_STATE", id);
  ASSERT_TRUE(iconify.has_value());
  EXPECT_EQ(iconify->data[0], kIconicState);

  press(*window, GDK_KEY_w);
  EXPECT_TRUE(test::runUntil([&] { return closed_ == 1; }));
  EXPECT_EQ(window->widget(), nullptr);
  EXPECT_EQ(quits_, 1);
}

// The editing entries act on the page: Select All selects the page's text.
TEST_F(GtkAppMenuTest, EditingEntriesActOnThePage) {
  auto window = make();
  ASSERT_NO_FATAL_FAILURE(show(*window));
  ASSERT_TRUE(test::loadAndWait(window->webView().view(),
                                [&] { window->webView().load("morvi://app/index.html?mode=app"); }));
  GActionGroup* actions = gtk_widget_get_action_group(window->widget(), "morvi");
  ASSERT_NE(actions, nullptr);
  g_action_group_activate_action(actions, "select-all", nullptr);
  std::string selected;
  EXPECT_TRUE(test::runUntil([&] {
    selected = test::callScript(window->webView().view(), "return window.getSelection().toString();").json;
    return selected.find("Revenue today") != std::string::npos;
  })) << selected;
}

// The taskbar entry is the window's skip-taskbar hint: set before the window maps, and asked of
// the window manager while it is shown.
TEST_F(GtkAppMenuTest, TheTaskbarEntryFollowsTheWindowsHint) {
  auto hidden = make();
  hidden->setInTaskbar(false);
  ASSERT_NO_FATAL_FAILURE(show(*hidden));
  const auto hiddenState = test::atomNames(test::xid(hidden->widget()), "_NET_WM_STATE");
  EXPECT_NE(std::find(hiddenState.begin(), hiddenState.end(), kSkipTaskbar), hiddenState.end());

  test::RootMessages requests;
  hidden->setInTaskbar(true);
  const auto shown = requests.next("_NET_WM_STATE", test::xid(hidden->widget()));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->data[0], 0) << "remove";
  EXPECT_EQ(test::atomName(shown->data[1]), kSkipTaskbar);
  hidden.reset();

  auto listed = make();
  listed->setInTaskbar(true);
  ASSERT_NO_FATAL_FAILURE(show(*listed));
  const auto listedState = test::atomNames(test::xid(listed->widget()), "_NET_WM_STATE");
  EXPECT_EQ(std::find(listedState.begin(), listedState.end(), kSkipTaskbar), listedState.end());
}

}  // namespace
}  // namespace morvi::platform
