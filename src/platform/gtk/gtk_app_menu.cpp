#include "platform/gtk/gtk_app_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <string>
#include <utility>

namespace morvi::platform {

namespace {

struct Item {
  const char* label;
  const char* action;       // the action's name under the prefix "morvi"
  const char* accelerator;  // as GTK writes it
};

constexpr std::array<Item, 1> kApplicationItems{{{"Quit Morvilane", "quit", "<Control>q"}}};
constexpr std::array<Item, 6> kEditItems{{
    {"Undo", "undo", "<Control>z"},
    {"Redo", "redo", "<Shift><Control>z"},
    {"Cut", "cut", "<Control>x"},
    {"Copy", "copy", "<Control>c"},
    {"Paste", "paste", "<Control>v"},
    {"Select All", "select-all", "<Control>a"},
}};
constexpr std::array<Item, 2> kWindowItems{{{"Close", "close", "<Control>w"}, {"Minimize", "minimize", "<Control>m"}}};

// The page's editing commands, by action name.
constexpr std::array<std::pair<const char*, const char*>, 6> kEditCommands{{
    {"undo", WEBKIT_EDITING_COMMAND_UNDO},
    {"redo", WEBKIT_EDITING_COMMAND_REDO},
    {"cut", WEBKIT_EDITING_COMMAND_CUT},
    {"copy", WEBKIT_EDITING_COMMAND_COPY},
    {"paste", WEBKIT_EDITING_COMMAND_PASTE},
    {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
}};

template <size_t N>
GMenu* section(const std::array<Item, N>& items) {
  GMenu* menu = g_menu_new();
  for (const Item& item : items) {
    const std::string action = std::string("morvi.") + item.action;
    GMenuItem* entry = g_menu_item_new(item.label, action.c_str());
    // Shown beside the entry; only the window's own keys are also bound below.
    g_menu_item_set_attribute(entry, "accel", "s", item.accelerator);
    g_menu_append_item(menu, entry);
    g_object_unref(entry);
  }
  return menu;
}

GMenuModel* mainMenu() {
  GMenu* menu = g_menu_new();
  for (GMenu* part : {section(kApplicationItems), section(kEditItems), section(kWindowItems)}) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(part));
    g_object_unref(part);
  }
  return G_MENU_MODEL(menu);
}

void addAction(GSimpleActionGroup* group, const char* name, std::function<void()> run) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  auto* held = new std::function<void()>(std::move(run));
  g_signal_connect_data(
      action, "activate",
      G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        const auto& run = *static_cast<std::function<void()>*>(data);
        if (run) run();
      }),
      held, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
  g_object_unref(action);
}

// A window key that activates one of the group's actions.
void bindKey(GtkAccelGroup* keys, GActionGroup* actions, const char* accelerator, const char* action) {
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator, &key, &modifiers);
  struct Target {
    GActionGroup* actions;  // a reference of its own
    const char* action;
  };
  GClosure* closure = g_cclosure_new(
      G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
        const auto* target = static_cast<const Target*>(data);
        g_action_group_activate_action(target->actions, target->action, nullptr);
        return TRUE;
      }),
      new Target{G_ACTION_GROUP(g_object_ref(actions)), action}, [](gpointer data, GClosure*) {
        const auto* target = static_cast<const Target*>(data);
        g_object_unref(target->actions);
        delete target;
      });
  gtk_accel_group_connect(keys, key, modifiers, GtkAccelFlags{}, closure);
}

constexpr const char* kProgramNameKey = "morvi-program-name";

// The header bar is the window's only title row, so it names what the page shows. It shows the
// page's title in a label of its own: the window keeps the program's name as its title, which is
// what the taskbar and window switchers list. A page without a title shows the program's name.
void followPageTitle(WebKitWebView* page, const char* programName, GtkWidget* label) {
  g_object_set_data_full(G_OBJECT(label), kProgramNameKey, g_strdup(programName), g_free);
  g_signal_connect_object(
      page, "notify::title", G_CALLBACK(+[](WebKitWebView* page, GParamSpec*, gpointer data) {
        const char* title = webkit_web_view_get_title(page);
        if (title == nullptr || *title == '\0') {
          title = static_cast<const char*>(g_object_get_data(G_OBJECT(data), kProgramNameKey));
        }
        gtk_label_set_text(GTK_LABEL(data), title);
      }),
      label, GConnectFlags{});
}

}  // namespace

GtkWidget* installAppMenu(GtkWindow* window, WebKitWebView* page, AppMenuActions actions) {
  GSimpleActionGroup* group = g_simple_action_group_new();
  addAction(group, "quit", std::move(actions.quit));
  addAction(group, "close", std::move(actions.close));
  addAction(group, "minimize", std::move(actions.minimize));
  for (const auto& [name, command] : kEditCommands) {
    addAction(group, name, [page, command = command] { webkit_web_view_execute_editing_command(page, command); });
  }
  gtk_widget_insert_action_group(GTK_WIDGET(window), "morvi", G_ACTION_GROUP(group));

  GtkAccelGroup* keys = gtk_accel_group_new();
  for (const Item& item : kApplicationItems) bindKey(keys, G_ACTION_GROUP(group), item.accelerator, item.action);
  for (const Item& item : kWindowItems) bindKey(keys, G_ACTION_GROUP(group), item.accelerator, item.action);
  gtk_window_add_accel_group(window, keys);
  g_object_unref(keys);
  g_object_unref(group);

  GtkWidget* header = gtk_header_bar_new();
  // GTK gives the window its header bar's title, so the header bar carries the window's own.
  const char* windowTitle = gtk_window_get_title(window);
  const std::string programName = windowTitle ? windowTitle : "";
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), programName.c_str());
  GtkWidget* pageTitle = gtk_label_new(programName.c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(pageTitle), GTK_STYLE_CLASS_TITLE);
  gtk_label_set_ellipsize(GTK_LABEL(pageTitle), PANGO_ELLIPSIZE_END);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), pageTitle);
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  GtkWidget* button = gtk_menu_button_new();
  gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(button, "Menu");
  GMenuModel* menu = mainMenu();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), menu);
  g_object_unref(menu);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), button);
  gtk_widget_show_all(header);
  gtk_window_set_titlebar(window, header);
  followPageTitle(page, programName.c_str(), pageTitle);
  return header;
}

}  // namespace morvi::platform
