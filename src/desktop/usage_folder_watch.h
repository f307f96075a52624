#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/engine/clock.h"
#include "desktop/folder_watcher.h"
#include "platform/main_queue.h"

namespace morvi {

class AppModel;

// Brings new usage from the AI coding tools' session logs to the dashboards soon after the tools
// write it: a change in their log folders asks for a refresh of every local AI source, at most
// once every 45 s. Main thread only.
class UsageFolderWatch {
 public:
  // Changes within this many seconds of the last refresh asked for are dropped.
  static constexpr double minimumGap = 45;

  explicit UsageFolderWatch(platform::MainQueue& main) : main_(main) {}

  // Rebuilds the watcher from the store's local sources, while the settings allow reading the logs;
  // onChange runs on the main queue for each batch of changes.
  void rebuild(AppModel& app, std::function<void()> onChange);
  // A change in a watched folder: the throttled refresh.
  void changed(AppModel& app, double now);
  std::vector<std::filesystem::path> folders() const;

 private:
  platform::MainQueue& main_;
  std::unique_ptr<FolderWatcher> watcher_;
  std::optional<double> lastRefresh_;  // none: never
};

}  // namespace morvi
