#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_settings.h"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GSettings GSettings;
typedef struct _GtkSettings GtkSettings;

namespace morvi::platform {

// The desktop's appearance and accessibility choices, from the settings portal where the session
// runs one (any desktop), else GNOME's settings, else GTK's own theme settings; the locale from
// the process's locale or the environment. Main thread only.
class GtkSystemSettings : public SystemSettings {
 public:
  GtkSystemSettings();
  ~GtkSystemSettings() override;

  GtkSystemSettings(const GtkSystemSettings&) = delete;
  GtkSystemSettings& operator=(const GtkSystemSettings&) = delete;

  Appearance appearance() const override;
  std::string localeTag() const override;
  std::string currencyCode() const override;
  // Called once per burst of changes, and only when the appearance really differs.
  void onAppearanceChanged(std::function<void()> handler) override;

  // A POSIX locale name as a BCP 47 tag: "de_DE.UTF-8" gives "de-DE"; "C", "POSIX" or nothing
  // usable gives "en-US".
  static std::string languageTag(const std::string& posixLocale);
  // The currency of the tag's region: "EUR" for "de-DE"; "USD" when the tag names no region.
  static std::string currencyFor(const std::string& tag);

 private:
  void connectPortal(GDBusConnection* bus);
  void setPortalScheme(std::optional<unsigned> scheme);
  void changed();
  void notify();

  GSettings* interface_ = nullptr;
  GSettings* accessibility_ = nullptr;
  GtkSettings* gtk_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  unsigned portalSubscription_ = 0;
  unsigned pendingNotice_ = 0;
  // The portal's "color-scheme": 0 no preference, 1 dark, 2 light; none until it answered.
  std::optional<unsigned> portalScheme_;
  // GTK's own dark-theme preference (settings.ini) as it stood when the program started.
  bool userPrefersDark_ = false;
  Appearance reported_;
  std::vector<std::function<void()>> handlers_;
};

}  // namespace morvi::platform
