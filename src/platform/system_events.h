#pragma once

#include <functional>

namespace morvi::platform {

struct PowerState {
  bool onBattery = false;
  bool powerSaver = false;

  bool operator==(const PowerState&) const = default;
};

// The system's power, network and sleep signals. Each degrades quietly when its service is absent:
// no battery, always online, never asleep. Handlers run on the main thread.
class SystemEvents {
 public:
  virtual ~SystemEvents() = default;

  virtual PowerState power() const = 0;
  virtual bool online() const = 0;
  virtual void onPowerChanged(std::function<void()> handler) = 0;
  virtual void onNetworkChanged(std::function<void(bool online)> handler) = 0;
  // The computer woke from sleep.
  virtual void onWake(std::function<void()> handler) = 0;
  // The screens went dark (true) or came back (false).
  virtual void onScreensAsleep(std::function<void(bool asleep)> handler) = 0;
};

}  // namespace morvi::platform
