#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_info.h"
#include "core/engine/clock.h"
#include "core/engine/connector_registry.h"
#include "core/engine/engine.h"
#include "core/engine/worker_pool.h"
#include "core/model/display.h"
#include "core/model/provider.h"
#include "core/model/snapshot.h"
#include "core/storage/cache.h"
#include "core/storage/store.h"
#include "core/support/json_codec.h"
#include "desktop/bridge_answer.h"
#include "desktop/desktop_host.h"
#include "desktop/usage_folder_watch.h"
#include "platform/platform.h"

namespace morvi {

class AppModel;
class WebHost;
class WallpaperController;
class AppWindowController;
class SystemMonitor;
class MenuBarController;
class HotKeys;
class Updater;

// A bridge request's procedure: reads its arguments, does its work and answers through reply
// (exactly once, on the main thread, possibly after awaiting work off the main thread).
using BridgeRequest = std::function<void(AppModel& app, const Json& args, WebHost& from, BridgeReply reply)>;
using BridgeRequests = std::map<std::string, BridgeRequest>;

// The one object that owns and wires every long-lived part of the program: store, cache, engine,
// wallpaper windows, application window, system monitor, status item, hot keys and updater. It is
// the desktop's host: the desktop parts it owns call back into it. Every member runs on the main
// thread; engine calls block, so they run on the worker pool through offMain and their
// continuations come back to the main thread.
class AppModel final : public DesktopHost {
 public:
  struct Parts {
    platform::Platform& platform;
    AppInfo info;
    std::shared_ptr<const ConnectorRegistry> connectors;
    // Whether a local AI tool (claude, codex) has written any log folder here.
    std::function<bool(Provider)> localLogsAvailable;
    // Where the AI tools keep the logs the usage folder watch follows; none: no tool's.
    UsageFolderWatch::LogRoots logRoots = [](Provider) { return std::vector<std::filesystem::path>{}; };
    // Shared by the engine's fetches and the work handed off the main thread: the threads kept at
    // all times (at least one) and the most while work waits (a refresh run fetches all its
    // sources at once).
    size_t workerThreads = 4;
    size_t mostWorkerThreads = 256;
    // The time for the engine and the usage report; empty: the system clock.
    Clock clock;
  };

  // Opens the data folder and the cache; throws the cache's error when it cannot be opened, and then
  // nothing of the model remains.
  explicit AppModel(Parts parts);
  // Stops the engine and its Google sign-ins and waits for work off the main thread; continuations
  // not yet run are dropped.
  ~AppModel();

  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // The start-up sequence; called once, right after creation.
  void start();

  platform::Platform& platform() { return platform_; }
  const AppInfo& info() const { return info_; }
  Store& store() override { return *store_; }
  Cache& cache() { return *cache_; }
  Engine& engine() { return *engine_; }
  // Seconds since 1970 from the model's clock.
  double now() const override { return clock_(); }
  const ConnectorRegistry& connectors() const { return *connectors_; }
  bool localLogsAvailable(Provider provider) const { return localLogsAvailable_(provider); }
  WallpaperController& wallpaper() { return *wallpaper_; }
  AppWindowController& window() { return *window_; }
  SystemMonitor& system() { return *system_; }
  MenuBarController& menu();
  HotKeys& hotkeys();
  Updater& updater() { return *updater_; }

  // Runs work on a worker thread, then done on the main thread with the exception work threw (null
  // when it succeeded). done is dropped when the model is gone by then.
  void offMain(std::function<void()> work, std::function<void(std::exception_ptr)> done);
  // Waits until the work handed off the main thread (and the engine's background work) has ended;
  // what it hands back is then queued on the main queue. For tests and orderly shutdown.
  void waitForWorkers();

  // Reactions and pushes.
  void snapshotArrived(std::shared_ptr<const Snapshot> snapshot);
  void pushState() override;
  std::vector<WebHost*> hosts() const;
  void syncActiveDashboards() override;
  void settingsChanged(bool refreshWallpaper) override;
  void setPrivacy(const std::string& level, bool automatic) override;
  void setPaused(bool paused) override;
  void refreshNow(const std::string& reason, const std::optional<std::string>& sourceId) override;
  void powerChanged() override;
  void displaysChanged() override;
  void appearanceChanged() override;
  void appWindowClosed() override;
  void refreshIcons();
  void revealDesktop() override;
  void showPage(const std::string& page) override;
  void checkForUpdates() override;
  void quit() override;
  std::optional<std::string> availableUpdate() const override;
  // (Re)binds the reveal and privacy hot keys from the stored settings.
  void registerHotKeys();
  // The daily anonymous usage report, when the user shares usage and none went out this UTC day.
  void reportUsage();
  // True while the privacy filter was switched on automatically.
  bool autoPrivacy() const override { return autoPrivacy_; }
  void clearAutoPrivacy() { autoPrivacy_ = false; }
  // The latest snapshot as the engine published it; none before the first.
  std::shared_ptr<const Snapshot> lastSnapshot() const { return lastSnapshot_; }
  // The last pushed snapshot as the state document carries it.
  const Json& lastSnapshotObject();

  // The state document for one page (none: as for the application window).
  Json stateObject(const WebHost* host);
  std::vector<DisplayInfo> displays() const;
  Json userThemes() const;
  Json userTemplates() const;
  // Whether the user's own Google client secret is in the keyring (read off the main thread at
  // start and after every change through the settings).
  bool ownClientSecretStored() const { return ownClientSecretStored_; }
  void setOwnClientSecretStored(bool stored) { ownClientSecretStored_ = stored; }

  // Every request of a page except "ready".
  void handle(const std::string& op, const Json& args, WebHost& from, BridgeReply reply) override;

 private:
  void hookUpEngine();
  void scheduleUsageReports();
  void moveStoredClientSecret();
  void addOwnRequests();

  platform::Platform& platform_;
  AppInfo info_;
  std::shared_ptr<const ConnectorRegistry> connectors_;
  std::function<bool(Provider)> localLogsAvailable_;
  Clock clock_;
  std::shared_ptr<bool> alive_;
  std::shared_ptr<WorkerPool> pool_;
  std::shared_ptr<Store> store_;
  std::unique_ptr<WallpaperController> wallpaper_;
  std::unique_ptr<AppWindowController> window_;
  std::unique_ptr<SystemMonitor> system_;
  std::unique_ptr<MenuBarController> menu_;
  std::unique_ptr<HotKeys> hotkeys_;
  std::unique_ptr<Updater> updater_;
  std::shared_ptr<Cache> cache_;
  std::shared_ptr<Engine> engine_;
  BridgeRequests requests_;

  bool autoPrivacy_ = false;
  std::vector<DisplayInfo> lastDisplays_;
  std::string lastSnapshotText_ = Snapshot{}.toJsonText();
  // The text parsed, once asked for.
  std::optional<Json> lastSnapshotObject_;
  // The comparison texts of the snapshot last pushed and of the one that came in; the three texts
  // keep their buffers from snapshot to snapshot.
  std::string lastPushed_;
  std::string comparison_;
  std::shared_ptr<const Snapshot> lastSnapshot_;
  bool ownClientSecretStored_ = false;
};

// The request tables, one per family; the dispatcher joins them.
void addSettingsRequests(BridgeRequests& table);
void addSourceRequests(BridgeRequests& table);
void addDashboardRequests(BridgeRequests& table);
void addSupportRequests(BridgeRequests& table);

}  // namespace morvi
