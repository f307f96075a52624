#include "desktop/app_window_controller.h"

#include "app/app_model.h"
#include "app/web_host.h"

namespace morvi {

AppWindowController::AppWindowController(platform::Platform& platform)
    : platform_(platform), self_(std::make_shared<AppWindowController*>(this)) {}

AppWindowController::~AppWindowController() {
  if (host_) host_->teardown();
  host_.reset();
}

void AppWindowController::attach(AppModel& app) {
  app_ = &app;
}

void AppWindowController::show(const std::optional<std::string>& page) {
  if (!app_) return;
  if (window_) {
    if (page && host_) {
      // A page still loading would drop the event: it takes the latest request once ready.
      if (host_->loaded()) {
        navigate(*page);
      } else {
        pendingPage_ = page;
      }
    }
    window_->present();
    return;
  }
  window_ = platform_.windows.createAppWindow(platform::AppWindowOptions{});
  if (!window_) return;
  window_->onClosed([weak = std::weak_ptr(self_), window = window_.get()] {
    const auto self = weak.lock();
    // A late notice of a window already replaced by a newer one changes nothing.
    if (self && (*self)->window_.get() == window) (*self)->closed();
  });
  applyAppearance();
  host_ = std::make_unique<WebHost>(WebHost::Mode::app, std::nullopt, *app_, window_->webView());
  pendingPage_ = page;
  // The pending page goes out with the first "ready" only; a page reloaded later keeps its place.
  host_->setOnReady([this] {
    if (!pendingPage_ || !host_) return;
    const std::string page = *pendingPage_;
    pendingPage_.reset();
    navigate(page);
  });
  applyTaskbarPresence();
  window_->present();
  queueActiveDashboards();
}

void AppWindowController::navigate(const std::string& page) {
  host_->push("navigate", Json(page).dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool AppWindowController::isOpen() const {
  return window_ != nullptr;
}

std::optional<std::vector<std::string>> AppWindowController::openDashboards() const {
  if (!window_ || !app_) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& [id, dashboard] : app_->store().dashboards()) ids.push_back(id);
  return ids;
}

void AppWindowController::close() {
  if (!window_) return;
  window_->close();
  // A backend that does not report its own closing still gets the closing handled.
  if (window_) closed();
}

void AppWindowController::zoom() {
  if (window_) window_->toggleZoom();
}

void AppWindowController::startDrag() {
  if (window_) window_->startDrag();
}

void AppWindowController::applyAppearance() {
  if (!window_ || !app_) return;
  window_->setDark(app_->store().settings().chromeIsDark(platform_.settings.appearance().dark));
}

void AppWindowController::applyTaskbarPresence() {
  const bool shown = isOpen() || (app_ && app_->store().settings().showDockIcon);
  platform_.shell.setTaskbarPresence(shown);
  if (window_) window_->setInTaskbar(true);
}

WebHost* AppWindowController::host() const {
  return host_.get();
}

void AppWindowController::closed() {
  if (host_) host_->teardown();
  host_.reset();
  window_.reset();
  pendingPage_.reset();
  if (!app_) return;
  applyTaskbarPresence();
  queueActiveDashboards();
}

void AppWindowController::queueActiveDashboards() {
  platform_.main.post([weak = std::weak_ptr(self_)] {
    const auto self = weak.lock();
    if (self && (*self)->app_) (*self)->app_->syncActiveDashboards();
  });
}

}  // namespace morvi
