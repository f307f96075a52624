#pragma once

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;

namespace morvi::platform {

// Whether a tray on this desktop shows status items: a StatusNotifier host registered with the
// watcher (KDE, most panels, GNOME with its AppIndicator extension), or an XEmbed system tray, where
// the indicator falls back to an old-style tray icon. The watcher is followed from the main loop,
// so the answer never waits on the bus. Main thread only.
class GtkTrayHost {
 public:
  GtkTrayHost();
  ~GtkTrayHost();

  GtkTrayHost(const GtkTrayHost&) = delete;
  GtkTrayHost& operator=(const GtkTrayHost&) = delete;

  bool available() const;

 private:
  void busReady(GDBusConnection* bus);
  void askWatcher();

  GCancellable* cancellable_;
  GDBusConnection* bus_ = nullptr;
  unsigned nameWatch_ = 0;
  unsigned subscription_ = 0;
  bool notifierHost_ = false;
};

}  // namespace morvi::platform
