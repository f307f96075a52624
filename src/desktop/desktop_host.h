#pragma once

#include <optional>
#include <string>

#include "core/support/json_codec.h"
#include "desktop/bridge_answer.h"

namespace morvi {

class Store;
class WebHost;

// What the desktop layer needs of the application above it: the windows, the status item and the
// system monitor call upward only through this, and the application implements it. Main thread
// only.
class DesktopHost {
 public:
  // The stored settings, dashboards and sources the desktop shows and changes.
  virtual Store& store() = 0;
  // Seconds since 1970 from the application's clock.
  virtual double now() const = 0;

  // A refresh of every source (no id) or of one, for a reason such as "wake", "network" or "manual".
  virtual void refreshNow(const std::string& reason, const std::optional<std::string>& sourceId) = 0;
  // The power state the system monitor reads changed.
  virtual void powerChanged() = 0;
  // The screens may have changed; called again each check period.
  virtual void displaysChanged() = 0;
  // The dashboards on screen (wallpapers and the application window) may have changed.
  virtual void syncActiveDashboards() = 0;
  // The state every ready page shows is to go out again.
  virtual void pushState() = 0;
  // The look of the system changed: the application window and the pages follow it.
  virtual void appearanceChanged() = 0;
  // The application window closed: what its page was waiting for ends with it (a Google sign-in
  // in the browser, as if its page had stopped waiting).
  virtual void appWindowClosed() = 0;

  // Sets the privacy filter; automatic when the desktop switched it on by itself.
  virtual void setPrivacy(const std::string& level, bool automatic) = 0;
  // True while the privacy filter was switched on automatically.
  virtual bool autoPrivacy() const = 0;

  // The status menu's commands.
  virtual void setPaused(bool paused) = 0;
  virtual void settingsChanged(bool refreshWallpaper) = 0;
  virtual void revealDesktop() = 0;
  virtual void showPage(const std::string& page) = 0;
  virtual void checkForUpdates() = 0;
  // The user asks to quit; an application window holding unsaved edits asks its page first.
  virtual void quit() = 0;
  // The version waiting to be installed; none when there is none.
  virtual std::optional<std::string> availableUpdate() const = 0;

  // Every request of a page except "ready": answered through reply exactly once, on the main thread.
  virtual void handle(const std::string& op, const Json& args, WebHost& from, BridgeReply reply) = 0;

 protected:
  ~DesktopHost() = default;
};

}  // namespace morvi
