#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/support/json_codec.h"
#include "platform/platform.h"

namespace morvi {

class AppModel;
class WebHost;

// One desktop-level window per screen, each with a wallpaper page showing that screen's dashboard.
// Main thread only.
class WallpaperController {
 public:
  explicit WallpaperController(platform::Platform& platform);
  ~WallpaperController();

  WallpaperController(const WallpaperController&) = delete;
  WallpaperController& operator=(const WallpaperController&) = delete;

  // The back-link to the model, which owns the controller; set once before the first sync.
  void attach(AppModel& app);
  // Brings the windows in line with the screens and the settings.
  void sync();
  // The dashboard a screen shows; none when it shows no wallpaper.
  std::optional<std::string> dashboardId(const std::string& displayKey) const;
  // The dashboards on screen now.
  std::vector<std::string> activeDashboardIds() const;
  // The page's card rectangles ("rects" of the "cardRects" request, unchecked) and blur settings.
  void setBlur(const WebHost& host, const Json& rects, double radius, bool dark);
  // The hosts of the wallpaper windows, in no particular order.
  std::vector<WebHost*> hosts() const;

 private:
  struct Slot;

  platform::Platform& platform_;
  AppModel* app_ = nullptr;
  std::map<std::string, std::unique_ptr<Slot>> slots_;
  bool displayAsleep_ = false;
};

}  // namespace morvi
