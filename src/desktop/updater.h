#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/support/json_codec.h"
#include "platform/platform.h"

namespace morvi {

struct AppInfo;

// The front of software updates: the waiting version, whether a check runs, when the last one ran.
// Main thread only.
class Updater {
 public:
  Updater(platform::Platform& platform, const AppInfo& info);
  ~Updater();

  // Whether this build looks for updates at all.
  bool enabled() const;
  void start();
  // A check the user asked for.
  void check();
  // The state the pages show: "enabled", "current", "available", "checking", "lastChecked".
  Json state() const;
  std::optional<std::string> availableVersion() const;
  void setOnChange(std::function<void()> onChange);

  static bool isNewer(const std::string& version, const std::string& than);

 private:
  struct State;

  platform::Platform& platform_;
  const AppInfo& info_;
  std::unique_ptr<State> state_;
};

}  // namespace morvi
