/*
 * Keeps track of whether something on the desktop can show a tray icon, through either of two
 * mechanisms. For StatusNotifierItem it watches the watcher's bus name and signals, asks the
 * watcher again on news and caches the answer in notifierHost_. The older XEmbed tray is looked up
 * on the X server when available() is called and the cached answer is false.
 */
#include "platform/gtk/gtk_tray_host.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <string>

#include "platform/gtk/bus_connection.h"

namespace morvi::platform {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// An XEmbed tray owns the selection _NET_SYSTEM_TRAY_S<screen number>.
bool xembedTrayPresent() {
  GdkDisplay* display = gdk_display_get_default();
  // On Wayland there is no X display to ask, and the Xlib macros below would be invalid.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // Screen 0, for example, gives "_NET_SYSTEM_TRAY_S0".
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
  return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, selection.c_str(), False)) != None;
}

}  // namespace

GtkTrayHost::GtkTrayHost() : cancellable_(g_cancellable_new()) {
  whenBusReady(G_BUS_TYPE_SESSION, cancellable_, [this](GDBusConnection* bus) { busReady(bus); });
}

GtkTrayHost::~GtkTrayHost() {
  // Cancelled first, so that a pending answer sees the cancellation and leaves this object alone.
  g_cancellable_cancel(cancellable_);
  if (bus_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
  if (nameWatch_ != 0) g_bus_unwatch_name(nameWatch_);
  g_object_unref(cancellable_);
}

bool GtkTrayHost::available() const {
  return notifierHost_ || xembedTrayPresent();
}

void GtkTrayHost::busReady(GDBusConnection* bus) {
  bus_ = bus;
  // The watch also reports an owner that is already there, so this triggers the first query. If
  // the watcher leaves the bus, its hosts no longer count.
  nameWatch_ = g_bus_watch_name_on_connection(
      bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<GtkTrayHost*>(self)->askWatcher();
      },
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<GtkTrayHost*>(self)->notifierHost_ = false; },
      this, nullptr);
  // Hosts come and go (a panel restarts, the GNOME extension is switched on): the watcher says so.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kWatcher, kWatcher, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
         gpointer self) {
        // The subscription names no signal, so item signals arrive too;
        // "StatusNotifierHostRegistered" passes the prefix test, "StatusNotifierItemRegistered"
        // does not.
        if (g_str_has_prefix(signal, "StatusNotifierHost")) static_cast<GtkTrayHost*>(self)->askWatcher();
      },
      this, nullptr);
}

// Reads the property afresh and does not infer it from the signal, since one host leaving does not
// mean that none remains.
void GtkTrayHost::askWatcher() {
  g_dbus_connection_call(
      bus_, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
          // A cancelled call means the owner is gone: nothing of it may be touched.
          const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          g_error_free(error);
          if (!cancelled) static_cast<GtkTrayHost*>(self)->notifierHost_ = false;
          return;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The property comes wrapped in a variant of any type; one that is not a boolean counts as
        // no host.
        static_cast<GtkTrayHost*>(self)->notifierHost_ =
            g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      this);
}

}  // namespace morvi::platform
