#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/support/json_codec.h"
#include "platform/main_queue.h"
#include "platform/web_view.h"

namespace morvi {

class DesktopHost;

// One web view showing the dashboard interface, as a screen's wallpaper or in the application
// window: it loads the start page from the private scheme, carries the page's requests to the
// desktop's host and pushes events to the page. Main thread only.
class WebHost {
 public:
  enum class Mode { wallpaper, app };

  // Starts loading at once. The view belongs to the window that holds it; the host must be torn
  // down before that window goes.
  WebHost(Mode mode, std::optional<std::string> displayKey, DesktopHost& handler, platform::MainQueue& main,
          platform::WebView& view);
  ~WebHost();

  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  Mode mode() const { return mode_; }
  const std::optional<std::string>& displayKey() const { return displayKey_; }
  // True once the page said "ready" or asked "getState"; events reach only such a page.
  bool loaded() const { return loaded_; }
  // Called each time the page says "ready".
  void setOnReady(std::function<void()> onReady) { onReady_ = std::move(onReady); }

  // (Re)loads the start page.
  void load();
  // Pushes one event with its data as JSON text; dropped while the page is not ready.
  void push(const std::string& event, const std::string& json);
  // Empty once the host is gone: work that outlives a request checks it before pushing.
  std::weak_ptr<bool> lifetime() const { return alive_; }
  // Stops all traffic with the page; the owner releases the host afterwards.
  void teardown();

  static std::string modeName(Mode mode);
  // The start page's address: "morvi://app/index.html?mode=..." and, for a screen, "&display=...".
  static std::string startAddress(Mode mode, const std::optional<std::string>& displayKey);

  // A page whose content process keeps dying is reloaded after a growing pause: the first after
  // this many seconds, each next one after twice as long, up to the cap; a page that came up again
  // (said "ready" or asked for its state) starts over from the first.
  static constexpr double firstReloadDelay = 1;
  static constexpr double maxReloadDelay = 60;

 private:
  void received(platform::BridgeMessage message);
  void processEnded();
  void cancelReload();

  Mode mode_;
  std::optional<std::string> displayKey_;
  DesktopHost& handler_;
  platform::MainQueue& main_;
  platform::WebView* view_;
  bool loaded_ = false;
  bool tornDown_ = false;
  std::function<void()> onReady_;
  double reloadDelay_ = firstReloadDelay;
  std::optional<platform::MainQueue::TimerId> reloadTimer_;
  // Work queued for later (replies, reloads) checks it, so none reaches a host that is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace morvi
