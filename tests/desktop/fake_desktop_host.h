#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/storage/store.h"
#include "desktop/desktop_host.h"
#include "support/test_environment.h"

namespace morvi::test {

// The application as the desktop sees it: a real store in a fresh data folder, a clock the test
// sets, and a log of every other call, each as one text ("refreshNow wake", "showPage sources").
// Page requests are answered with their op and arguments.
class FakeDesktopHost final : public DesktopHost {
 public:
  Store& store() override { return store_; }
  double now() const override { return clock; }

  void refreshNow(const std::string& reason, const std::optional<std::string>& sourceId) override {
    called("refreshNow " + reason + (sourceId ? " " + *sourceId : ""));
  }
  void powerChanged() override { called("powerChanged"); }
  void displaysChanged() override { called("displaysChanged"); }
  void syncActiveDashboards() override { called("syncActiveDashboards"); }
  void pushState() override { called("pushState"); }
  void appearanceChanged() override { called("appearanceChanged"); }
  void appWindowClosed() override { called("appWindowClosed"); }
  void setPrivacy(const std::string& level, bool automatic) override {
    automaticPrivacy = automatic && level != "off";
    called("setPrivacy " + level + (automatic ? " automatic" : ""));
  }
  bool autoPrivacy() const override { return automaticPrivacy; }
  void setPaused(bool paused) override { called(paused ? "setPaused true" : "setPaused false"); }
  void settingsChanged(bool refreshWallpaper) override {
    called(refreshWallpaper ? "settingsChanged wallpaper" : "settingsChanged");
  }
  void revealDesktop() override { called("revealDesktop"); }
  void showPage(const std::string& page) override { called("showPage " + page); }
  void checkForUpdates() override { called("checkForUpdates"); }
  void quit() override { called("quit"); }
  std::optional<std::string> availableUpdate() const override { return update; }
  void handle(const std::string& op, const Json& args, WebHost& from, BridgeReply reply) override {
    requesters.push_back(&from);
    called("handle " + op);
    reply(BridgeAnswer::value(Json{{"op", op}, {"args", args}}));
  }

  double clock = 1'750'000'000;
  std::optional<std::string> update;
  bool automaticPrivacy = false;
  std::vector<std::string> calls;
  // The host each page request came through, in order.
  std::vector<const WebHost*> requesters;

 private:
  void called(std::string call) { calls.push_back(std::move(call)); }

  TempHome home_;
  Store store_;
};

}  // namespace morvi::test
