// How the application model keeps the wallpapers, the pages, the status item and the engine in
// step when something changes.

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "app/app_model.h"
#include "desktop/app_window_controller.h"
#include "desktop/menu_bar_controller.h"
#include "desktop/system_monitor.h"
#include "desktop/wallpaper_controller.h"
#include "desktop/web_host.h"

namespace morvi {

namespace {

constexpr std::array<std::string_view, 4> kPrivacyLevels{"off", "sensitive", "numbers", "hidden"};

}  // namespace

void AppModel::snapshotArrived(std::shared_ptr<const Snapshot> snapshot) {
  if (!snapshot) return;
  lastSnapshot_ = snapshot;
  snapshot->writeComparisonText(comparison_);
  menu().updateHeadline(*snapshot);
  // Only time stamps moved: the wallpapers need not hear of it. The application window shows when
  // each figure was fetched, so while it is open every snapshot goes out.
  if (comparison_ == lastPushed_ && !window_->isOpen()) return;
  std::swap(comparison_, lastPushed_);

  snapshot->writeJsonText(lastSnapshotText_);
  lastSnapshotObject_.reset();
  for (WebHost* host : hosts()) {
    if (host->loaded()) host->push("snapshot", lastSnapshotText_);
  }
}

const Json& AppModel::lastSnapshotObject() {
  // Parsed only once a state document asks for it: snapshots go out far more often than states,
  // and parsing one of many thousand results takes longer than everything else done with it.
  if (!lastSnapshotObject_) lastSnapshotObject_ = Json::parse(lastSnapshotText_);
  return *lastSnapshotObject_;
}

void AppModel::pushState() {
  for (WebHost* host : hosts()) {
    // A page that is not ready would drop it; it asks for the state itself once loaded.
    if (!host->loaded()) continue;
    host->push("state", JsonCodec::dumpCompact(stateObject(host)));
  }
  menu().refresh();
}

std::vector<WebHost*> AppModel::hosts() const {
  std::vector<WebHost*> list = wallpaper_->hosts();
  if (WebHost* host = window_->host()) list.push_back(host);
  return list;
}

void AppModel::syncActiveDashboards() {
  std::vector<std::string> ids = wallpaper_->activeDashboardIds();
  if (const auto open = window_->openDashboards()) ids.insert(ids.end(), open->begin(), open->end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Only stores the list and queues the fetch of what is missing: quick, and in call order.
  engine_->setActiveDashboards(std::move(ids));
}

void AppModel::settingsChanged(bool refreshWallpaper) {
  if (refreshWallpaper) wallpaper_->sync();
  pushState();
  offMain([engine = engine_] { engine->settingsChanged(); },
          [this](std::exception_ptr) { syncActiveDashboards(); });
}

void AppModel::setPrivacy(const std::string& level, bool automatic) {
  if (std::find(kPrivacyLevels.begin(), kPrivacyLevels.end(), level) == kPrivacyLevels.end()) return;
  if (store_->settings().privacy == level) return;
  store_->update([&level](Settings& settings) { settings.privacy = level; });
  autoPrivacy_ = automatic && level != "off";
  settingsChanged(true);
}

void AppModel::setPaused(bool paused) {
  store_->update([paused](Settings& settings) { settings.paused = paused; });
  settingsChanged(true);
}

void AppModel::refreshNow(const std::string& reason, const std::optional<std::string>& sourceId) {
  offMain([engine = engine_, reason, sourceId] { engine->refreshNow(reason, sourceId); }, nullptr);
}

void AppModel::powerChanged() {
  offMain([engine = engine_, power = system_->power()] { engine->setPower(power); }, nullptr);
  pushState();
}

void AppModel::appearanceChanged() {
  window_->applyAppearance();
  pushState();
}

void AppModel::appWindowClosed() {
  // The connect sheet that waited is gone: a later approval in the browser must not connect
  // anything behind the user's back.
  engine_->stopGoogleSignIns();
}

void AppModel::displaysChanged() {
  std::vector<DisplayInfo> current = displays();
  if (current == lastDisplays_) return;
  lastDisplays_ = std::move(current);
  wallpaper_->sync();
  pushState();
  platform_.main.post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) syncActiveDashboards();
  });
}

void AppModel::refreshIcons() {
  auto changed = std::make_shared<bool>(false);
  offMain([engine = engine_, changed] { *changed = engine->refreshIcons(); },
          [this, changed](std::exception_ptr) {
            if (*changed) pushState();
          });
}

}  // namespace morvi
