/*
 * Turns signals from GIO monitors and D-Bus services into a few plain callbacks, keeping the last
 * known state to compare with. The constructor seeds power_ and online_ from the monitors, then
 * asks for both buses; each bus, once ready, gets its subscriptions and first queries. Power,
 * network and screen-saver news passes through a method that compares it with the stored value,
 * stores a difference and then calls the handlers, while a wake-up goes straight through.
 * Callbacks carry a raw this pointer, so the destructor has to cancel and disconnect them before
 * the object goes.
 */
#include "platform/gtk/gtk_system_events.h"

#include <gio/gio.h>

#include <optional>
#include <utility>

#include "platform/gtk/bus_connection.h"

namespace morvi::platform {

namespace {

// Serves as both the bus name and the interface name when the proxy is made.
constexpr const char* kUPowerName = "org.freedesktop.UPower";
constexpr const char* kUPowerPath = "/org/freedesktop/UPower";
constexpr const char* kLogin = "org.freedesktop.login1";

// Screen savers serve one of two interfaces, each under the bus name of the same spelling.
struct ScreenSaver {
  const char* name;
  const char* path;
};
constexpr ScreenSaver kScreenSavers[] = {{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
                                         {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"}};

// The arguments are taken by value and passed on without a move, so one handler cannot use them up
// for the next.
template <typename Handlers, typename... Args>
void callAll(const Handlers& handlers, Args... args) {
  // A copy: a handler may subscribe another one.
  const Handlers copy = handlers;
  // A handler added during this loop lands in the member vector, which may reallocate; the copy's
  // iterators stay valid, and the new handler first hears the next event.
  for (const auto& handler : copy) handler(args...);
}

// Yields the value of a message that holds exactly one boolean, and nothing for another shape,
// since g_variant_get requires the format to match the type.
std::optional<bool> onlyBoolean(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return std::nullopt;
  // GVariant writes a gboolean, which is an int and wider than a C++ bool, so the address of a
  // bool would not do here.
  gboolean value = FALSE;
  g_variant_get(parameters, "(b)", &value);
  return value != FALSE;
}

}  // namespace

GtkSystemEvents::GtkSystemEvents() : cancellable_(g_cancellable_new()) {
  // The dup call returns a reference of our own, released in the destructor. A null monitor leaves
  // powerSaver at its default.
  profiles_ = g_power_profile_monitor_dup_default();
  if (profiles_ != nullptr) {
    power_.powerSaver = g_power_profile_monitor_get_power_saver_enabled(profiles_) != FALSE;
    g_signal_connect(profiles_, "notify::power-saver-enabled",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                       static_cast<GtkSystemEvents*>(self)->readPower();
                     }),
                     this);
  }

  // The default network monitor is a borrowed singleton. The extra reference balances the unref in
  // the destructor.
  network_ = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
  online_ = g_network_monitor_get_network_available(network_) != FALSE;
  g_signal_connect(network_, "network-changed",
                   G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer self) {
                     static_cast<GtkSystemEvents*>(self)->networkChanged(available != FALSE);
                   }),
                   this);

  whenBusReady(G_BUS_TYPE_SYSTEM, cancellable_, [this](GDBusConnection* bus) { systemBusReady(bus); });
  whenBusReady(G_BUS_TYPE_SESSION, cancellable_, [this](GDBusConnection* bus) { sessionBusReady(bus); });
}

GtkSystemEvents::~GtkSystemEvents() {
  // Cancelling comes first: pending proxy and method calls then finish with an error, and their
  // callbacks return before they touch this object.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  // The monitors and the proxy can outlive this object if someone else holds a reference, so
  // dropping ours is not enough: the handlers that carry this must be disconnected too.
  for (auto* object : {G_OBJECT(upower_), G_OBJECT(profiles_), G_OBJECT(network_)}) {
    if (object == nullptr) continue;
    g_signal_handlers_disconnect_by_data(object, this);
    g_object_unref(object);
  }
  // A subscription id means something only on the connection that issued it, hence one list for
  // each bus. A bus that never became ready is null and has nothing to undo.
  for (const auto& [bus, subscriptions] :
       {std::pair{systemBus_, &systemSubscriptions_}, std::pair{sessionBus_, &sessionSubscriptions_}}) {
    if (bus == nullptr) continue;
    for (const unsigned id : *subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
    g_object_unref(bus);
  }
}

void GtkSystemEvents::onPowerChanged(std::function<void()> handler) {
  if (handler) powerHandlers_.push_back(std::move(handler));
}

void GtkSystemEvents::onNetworkChanged(std::function<void(bool online)> handler) {
  if (handler) networkHandlers_.push_back(std::move(handler));
}

void GtkSystemEvents::onWake(std::function<void()> handler) {
  if (handler) wakeHandlers_.push_back(std::move(handler));
}

void GtkSystemEvents::onScreensAsleep(std::function<void(bool asleep)> handler) {
  if (handler) screensHandlers_.push_back(std::move(handler));
}

void GtkSystemEvents::systemBusReady(GDBusConnection* bus) {
  // The reference that comes with the pointer is kept and released in the destructor.
  systemBus_ = bus;
  // Only logind itself can own its name on the system bus, so nobody else can fake a wake-up.
  systemSubscriptions_.push_back(g_dbus_connection_signal_subscribe(
      systemBus_, kLogin, "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer self) {
        // logind sends true before sleeping and false after resuming. A malformed message gives an
        // empty optional, which does not equal false, so it is not taken for a wake-up.
        if (onlyBoolean(parameters) == false) static_cast<GtkSystemEvents*>(self)->woke();
      },
      this, nullptr));

  // If UPower changes a property without sending its value, the flag makes the proxy fetch it, so
  // the cache read by readPower() stays current.
  g_dbus_proxy_new(
      systemBus_, G_DBUS_PROXY_FLAGS_GET_INVALIDATED_PROPERTIES, nullptr, kUPowerName, kUPowerPath,
      kUPowerName, cancellable_,
      [](GObject*, GAsyncResult* result, gpointer self) {
        if (GDBusProxy* proxy = g_dbus_proxy_new_finish(result, nullptr)) {
          static_cast<GtkSystemEvents*>(self)->upowerReady(proxy);
        }
      },
      this);
}

void GtkSystemEvents::upowerReady(GDBusProxy* proxy) {
  upower_ = proxy;
  // Fits the three arguments of a notify signal. g-properties-changed passes four, so it needs a
  // callback of its own.
  const auto reread =
      +[](GObject*, gpointer, gpointer self) { static_cast<GtkSystemEvents*>(self)->readPower(); };
  g_signal_connect(upower_, "g-properties-changed",
                   G_CALLBACK(+[](GDBusProxy*, GVariant*, GStrv, gpointer self) {
                     static_cast<GtkSystemEvents*>(self)->readPower();
                   }),
                   this);
  // UPower restarting drops its properties and loads them again.
  g_signal_connect(upower_, "notify::g-name-owner", G_CALLBACK(reread), this);
  // The proxy arrives with its properties loaded and no change signal for them, so the first
  // battery state has to be read here.
  readPower();
}

// Subscribes before asking for the current state, so a change that happens between the two is
// still heard.
void GtkSystemEvents::sessionBusReady(GDBusConnection* bus) {
  sessionBus_ = bus;
  for (const auto& [name, path] : kScreenSavers) {
    // Matched on the bus name, so only the screen saver that owns it is heard.
    sessionSubscriptions_.push_back(g_dbus_connection_signal_subscribe(
        sessionBus_, name, name, "ActiveChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer self) {
          if (const auto active = onlyBoolean(parameters)) {
            static_cast<GtkSystemEvents*>(self)->screenSaverActive(*active);
          }
        },
        this, nullptr));
    // The screens may be dark already. A screen saver that is not running is not started for this.
    g_dbus_connection_call(
        sessionBus_, name, path, name, "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          // No reply means the screen saver is not running, the call failed or it was cancelled.
          // After a cancel self is already destroyed, so it must not be used here.
          if (reply == nullptr) return;
          if (const auto active = onlyBoolean(reply))
            static_cast<GtkSystemEvents*>(self)->screenSaverActive(*active);
          g_variant_unref(reply);
        },
        this);
  }
}

// Builds the state afresh from both sources instead of patching power_, so a source that has
// vanished falls back to its default. When UPower stops, for example, its cached property is gone
// and onBattery returns to the default.
void GtkSystemEvents::readPower() {
  PowerState now;
  if (upower_ != nullptr) {
    if (GVariant* value = g_dbus_proxy_get_cached_property(upower_, "OnBattery")) {
      // g_variant_get_boolean requires a boolean, so the type is tested first.
      now.onBattery = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
      g_variant_unref(value);
    }
  }
  if (profiles_ != nullptr)
    now.powerSaver = g_power_profile_monitor_get_power_saver_enabled(profiles_) != FALSE;
  if (now == power_) return;
  // Stored before the handlers run, because they get no argument and have to call power() for the
  // new state.
  power_ = now;
  callAll(powerHandlers_);
}

void GtkSystemEvents::networkChanged(bool available) {
  if (available == online_) return;
  online_ = available;
  callAll(networkHandlers_, online_);
}

// There is no state to compare with: two resumes in a row are two events.
void GtkSystemEvents::woke() {
  callAll(wakeHandlers_);
}

// Both screen-saver services report here. If both say true, the second report equals
// screensAsleep_ and the handlers run once; a first answer of false matches the initial value and
// stays silent.
void GtkSystemEvents::screenSaverActive(bool active) {
  if (active == screensAsleep_) return;
  screensAsleep_ = active;
  callAll(screensHandlers_, screensAsleep_);
}

}  // namespace morvi::platform
