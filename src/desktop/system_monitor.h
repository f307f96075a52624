#pragma once

#include <memory>

#include "core/engine/engine.h"
#include "platform/platform.h"

namespace morvi {

class AppModel;

// Follows screens, power, wake, network, appearance and screen sharing for the application model,
// and watches the AI tools' log folders. Main thread only.
class SystemMonitor {
 public:
  explicit SystemMonitor(platform::Platform& platform);
  ~SystemMonitor();

  SystemMonitor(const SystemMonitor&) = delete;
  SystemMonitor& operator=(const SystemMonitor&) = delete;

  void attach(AppModel& app);
  // Reads the power state and subscribes to every signal. Called once.
  void start();
  // The power state as last read.
  Engine::Power power() const { return power_; }
  // (Re)builds the watcher of the AI tools' log folders from the current sources and settings.
  void watchUsageFolders();

 private:
  struct State;

  platform::Platform& platform_;
  AppModel* app_ = nullptr;
  Engine::Power power_;
  std::unique_ptr<State> state_;
};

}  // namespace morvi
