#include "platform/gtk/gtk_status_item.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <functional>
#include <utility>

namespace morvi::platform {

namespace {

constexpr const char* kAppName = "Morvilane";

struct Activation {
  std::weak_ptr<bool> alive;
  std::function<void()> action;
};

// The click is handed to the main loop: an action that rebuilds the menu would otherwise destroy
// the item whose signal is still being emitted, while the tray's menu proxy walks it.
void activated(GtkMenuItem*, gpointer data) {
  const auto* activation = static_cast<const Activation*>(data);
  if (activation->alive.expired() || !activation->action) return;
  const auto run = [](gpointer data) -> gboolean {
    const auto* activation = static_cast<const Activation*>(data);
    if (!activation->alive.expired()) activation->action();
    return G_SOURCE_REMOVE;
  };
  const auto destroy = [](gpointer data) { delete static_cast<Activation*>(data); };
  g_idle_add_full(G_PRIORITY_DEFAULT, run, new Activation(*activation), destroy);
}

GtkWidget* makeItem(const MenuEntry& entry, const std::shared_ptr<bool>& alive);

void fill(GtkWidget* menu, const std::vector<MenuEntry>& entries, const std::shared_ptr<bool>& alive) {
  for (const auto& entry : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), makeItem(entry, alive));
}

GtkWidget* makeItem(const MenuEntry& entry, const std::shared_ptr<bool>& alive) {
  if (entry.title.empty()) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_widget_show(separator);
    return separator;
  }
  GtkWidget* item = nullptr;
  if (entry.checked) {
    item = gtk_check_menu_item_new_with_label(entry.title.c_str());
    // Before the handler is connected: in GTK 3 setting the state emits "activate".
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
  } else {
    item = gtk_menu_item_new_with_label(entry.title.c_str());
  }
  gtk_widget_set_sensitive(item, entry.enabled);
  if (!entry.submenu.empty()) {
    GtkWidget* submenu = gtk_menu_new();
    fill(submenu, entry.submenu, alive);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  } else if (entry.action) {
    g_signal_connect_data(
        item, "activate", G_CALLBACK(activated), new Activation{alive, entry.action},
        [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
  }
  gtk_widget_show(item);
  return item;
}

}  // namespace

GtkStatusItem::GtkStatusItem() : icon_("morvilane"), accessibleLabel_(kAppName) {
  indicator_ = app_indicator_new("morvilane", icon_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator_, kAppName);
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // The theme folder is offered only to a connected watcher (see applyIcon).
  g_signal_connect_swapped(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                           G_CALLBACK(+[](GtkStatusItem* self) { self->applyIcon(); }), this);
  applyIcon();
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

GtkStatusItem::~GtkStatusItem() {
  alive_.reset();
  g_signal_handlers_disconnect_by_data(indicator_, this);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(indicator_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void GtkStatusItem::setIcon(const std::string& iconName) {
  if (iconName.empty() || iconName == icon_) return;
  icon_ = iconName;
  applyIcon();
}

void GtkStatusItem::setLabel(const std::string& label) {
  app_indicator_set_label(indicator_, label.c_str(), label.c_str());
}

void GtkStatusItem::setIconFolder(const std::string& folder) {
  if (folder == iconFolder_) return;
  iconFolder_ = folder;
  applyIcon();
}

void GtkStatusItem::setAccessibleLabel(const std::string& label) {
  accessibleLabel_ = label.empty() ? kAppName : label;
  applyIcon();
}

void GtkStatusItem::setMenu(std::vector<MenuEntry> entries) {
  gtk_container_foreach(
      GTK_CONTAINER(menu_), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
  fill(menu_, entries, alive_);
}

// Tray hosts look an icon up by name in the theme and in the item's own theme folder; an image
// file is offered as such a folder and the file's stem. While no StatusNotifier watcher is
// connected the indicator shows an old-style tray icon of its own, whose code reads the theme
// folder past the end of GTK's search-path list; there the folder goes into GTK's icon theme,
// where that icon looks, and the indicator gets none until a watcher connects.
void GtkStatusItem::applyIcon() {
  const std::filesystem::path path(icon_);
  std::string name = icon_;
  std::string themePath = iconFolder_;
  if (path.is_absolute() && path.has_parent_path()) {
    themePath = path.parent_path().string();
    name = path.stem().string();
  }
  if (!themePath.empty()) addToGtkIconTheme(themePath);
  gboolean connected = FALSE;
  g_object_get(indicator_, "connected", &connected, nullptr);
  const std::string offered = connected ? themePath : std::string();
  const char* current = app_indicator_get_icon_theme_path(indicator_);
  if (offered != (current ? current : "")) {
    app_indicator_set_icon_theme_path(indicator_, offered.empty() ? nullptr : offered.c_str());
  }
  app_indicator_set_icon_full(indicator_, name.c_str(), accessibleLabel_.c_str());
}

void GtkStatusItem::addToGtkIconTheme(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = folder == paths[i];
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace morvi::platform
