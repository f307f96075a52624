#pragma once

#include <functional>
#include <vector>

#include "platform/system_events.h"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusProxy GDBusProxy;
typedef struct _GNetworkMonitor GNetworkMonitor;
typedef struct _GPowerProfileMonitor GPowerProfileMonitor;

namespace morvi::platform {

// Power, network, sleep and screen-saver signals: UPower and logind on the system bus, the screen
// saver on the session bus, GIO's power-profile and network monitors. Every service is reached
// asynchronously; one that is missing leaves its default (mains power, no power saver, never
// asleep) without a word. Main thread only.
class GtkSystemEvents : public SystemEvents {
 public:
  GtkSystemEvents();
  ~GtkSystemEvents() override;

  GtkSystemEvents(const GtkSystemEvents&) = delete;
  GtkSystemEvents& operator=(const GtkSystemEvents&) = delete;

  PowerState power() const override { return power_; }
  bool online() const override { return online_; }
  // Handlers hear only real changes: a signal that repeats the known state is dropped.
  void onPowerChanged(std::function<void()> handler) override;
  void onNetworkChanged(std::function<void(bool online)> handler) override;
  void onWake(std::function<void()> handler) override;
  void onScreensAsleep(std::function<void(bool asleep)> handler) override;

 private:
  void systemBusReady(GDBusConnection* bus);
  void sessionBusReady(GDBusConnection* bus);
  void upowerReady(GDBusProxy* proxy);
  void readPower();
  void networkChanged(bool available);
  void woke();
  void screenSaverActive(bool active);

  GCancellable* cancellable_ = nullptr;
  GDBusConnection* systemBus_ = nullptr;
  GDBusConnection* sessionBus_ = nullptr;
  GDBusProxy* upower_ = nullptr;
  GPowerProfileMonitor* profiles_ = nullptr;
  GNetworkMonitor* network_ = nullptr;
  std::vector<unsigned> systemSubscriptions_;
  std::vector<unsigned> sessionSubscriptions_;

  PowerState power_;
  bool online_ = true;
  bool screensAsleep_ = false;
  std::vector<std::function<void()>> powerHandlers_;
  std::vector<std::function<void(bool)>> networkHandlers_;
  std::vector<std::function<void()>> wakeHandlers_;
  std::vector<std::function<void(bool)>> screensHandlers_;
};

}  // namespace morvi::platform
