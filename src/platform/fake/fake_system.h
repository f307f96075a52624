#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/system_events.h"
#include "platform/system_settings.h"

namespace morvi::platform {

// Desktop preferences a test sets; `change` also tells the listeners.
class FakeSystemSettings : public SystemSettings {
 public:
  Appearance appearance() const override { return appearance_; }
  std::string localeTag() const override { return localeTag_; }
  std::string currencyCode() const override { return currencyCode_; }
  void onAppearanceChanged(std::function<void()> handler) override {
    handlers_.push_back(std::move(handler));
  }

  void setAppearance(const Appearance& appearance) { appearance_ = appearance; }
  void change(const Appearance& appearance);
  void setLocaleTag(std::string tag) { localeTag_ = std::move(tag); }
  void setCurrencyCode(std::string code) { currencyCode_ = std::move(code); }

 private:
  Appearance appearance_;
  std::string localeTag_ = "en-US";
  std::string currencyCode_ = "USD";
  std::vector<std::function<void()>> handlers_;
};

// Power, network and sleep as a test plays them: on mains, online, awake at start.
class FakeSystemEvents : public SystemEvents {
 public:
  PowerState power() const override { return power_; }
  bool online() const override { return online_; }
  void onPowerChanged(std::function<void()> handler) override {
    powerHandlers_.push_back(std::move(handler));
  }
  void onNetworkChanged(std::function<void(bool online)> handler) override {
    networkHandlers_.push_back(std::move(handler));
  }
  void onWake(std::function<void()> handler) override { wakeHandlers_.push_back(std::move(handler)); }
  void onScreensAsleep(std::function<void(bool asleep)> handler) override {
    asleepHandlers_.push_back(std::move(handler));
  }

  // Each sets the state and tells the listeners, even when nothing changed.
  void setPower(const PowerState& power);
  void setOnline(bool online);
  void wake();
  void setScreensAsleep(bool asleep);

 private:
  PowerState power_;
  bool online_ = true;
  std::vector<std::function<void()>> powerHandlers_;
  std::vector<std::function<void(bool)>> networkHandlers_;
  std::vector<std::function<void()>> wakeHandlers_;
  std::vector<std::function<void(bool)>> asleepHandlers_;
};

}  // namespace morvi::platform
