#include "desktop/app_window_controller.h"

#include "core/storage/store.h"
#include "core/support/log.h"
#include "desktop/desktop_host.h"
#include "desktop/web_host.h"

namespace morvi {

AppWindowController::AppWindowController(platform::Platform& platform, DesktopHost& owner)
    : platform_(platform), owner_(owner), self_(std::make_shared<AppWindowController*>(this)) {}

AppWindowController::~AppWindowController() {
  cancelRevealWait();
  cancelPageAnswerWait();
  if (host_) host_->teardown();
  host_.reset();
}

void AppWindowController::show(const std::optional<std::string>& page) {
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
  // The window's menu quits the way the status menu does.
  window_->onQuit([weak = std::weak_ptr(self_)] {
    if (const auto self = weak.lock()) (*self)->requestQuit();
  });
  window_->onCloseAsked([weak = std::weak_ptr(self_)] {
    if (const auto self = weak.lock()) (*self)->requestClose();
  });
  unsavedEdits_ = false;
  applyAppearance();
  host_ =
      std::make_unique<WebHost>(WebHost::Mode::app, std::nullopt, owner_, platform_.main, window_->webView());
  pendingPage_ = page;
  // The pending page goes out with the first "ready" only; a page reloaded later keeps its place.
  host_->setOnReady([this] {
    unsavedEdits_ = false;
    cancelPageAnswerWait();
    // A page slow to load, as on a busy machine, still has the whole wait to draw.
    if (revealWait_) awaitFirstFrame(firstFrameWait);
    if (!pendingPage_ || !host_) return;
    const std::string page = *pendingPage_;
    pendingPage_.reset();
    navigate(page);
  });
  applyTaskbarPresence();
  window_->present();
  revealed_ = false;
  awaitFirstFrame(loadWait);
  queueActiveDashboards();
}

void AppWindowController::awaitFirstFrame(double seconds) {
  cancelRevealWait();
  revealWait_ = platform_.main.after(seconds, [weak = std::weak_ptr(self_)] {
    const auto self = weak.lock();
    if (!self) return;
    (*self)->revealWait_.reset();
    Log::info("the application window's page did not report its first frame in time");
    (*self)->reveal();
  });
}

void AppWindowController::pageDrawn(const WebHost& from) {
  if (&from == host_.get()) reveal();
}

void AppWindowController::reveal() {
  cancelRevealWait();
  if (!window_ || revealed_) return;
  revealed_ = true;
  window_->revealPage();
}

void AppWindowController::cancelRevealWait() {
  if (revealWait_) platform_.main.cancel(*revealWait_);
  revealWait_.reset();
}

void AppWindowController::navigate(const std::string& page) {
  host_->push("navigate", Json(page).dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool AppWindowController::isOpen() const {
  return window_ != nullptr;
}

std::optional<std::vector<std::string>> AppWindowController::openDashboards() const {
  if (!window_) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& [id, dashboard] : owner_.store().dashboards()) ids.push_back(id);
  return ids;
}

void AppWindowController::close() {
  if (!window_) return;
  window_->close();
  // A backend that does not report its own closing still gets the closing handled.
  if (window_) closed();
}

void AppWindowController::requestClose() {
  if (!window_) return;
  if (unsavedEdits_ && host_) {
    askPage(false);
  } else {
    close();
  }
}

void AppWindowController::requestQuit() {
  if (window_ && unsavedEdits_ && host_) {
    askPage(true);
  } else {
    quit();
  }
}

void AppWindowController::quit() {
  platform_.shell.quit();
}

void AppWindowController::setUnsavedEdits(const WebHost& from, bool unsaved) {
  if (&from == host_.get()) unsavedEdits_ = unsaved;
}

void AppWindowController::askPage(bool quit) {
  window_->present();
  host_->push("confirmClose", Json{{"quit", quit}}.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (pageAnswerWait_) return;
  pageAnswerWait_ = platform_.main.after(pageAnswerWait, [weak = std::weak_ptr(self_), quit] {
    const auto self = weak.lock();
    if (!self) return;
    (*self)->pageAnswerWait_.reset();
    (*self)->askWithoutThePage(quit);
  });
}

void AppWindowController::closeQuestionTaken(const WebHost& from) {
  if (&from == host_.get()) cancelPageAnswerWait();
}

void AppWindowController::askWithoutThePage(bool quit) {
  if (!window_) return;
  platform_.dialogs.ask("The window's page is not responding",
                        std::string("Changes not saved in it are lost if you ") +
                            (quit ? "quit now." : "close the window now."),
                        {"Cancel", quit ? "Quit Anyway" : "Close Anyway"}, [weak = std::weak_ptr(self_), quit](std::optional<size_t> chosen) {
                          const auto self = weak.lock();
                          if (!self || chosen != 1) return;
                          if (quit) {
                            (*self)->quit();
                          } else {
                            (*self)->close();
                          }
                        });
}

void AppWindowController::cancelPageAnswerWait() {
  if (pageAnswerWait_) platform_.main.cancel(*pageAnswerWait_);
  pageAnswerWait_.reset();
}

void AppWindowController::zoom() {
  if (window_) window_->toggleZoom();
}

void AppWindowController::startDrag() {
  if (window_) window_->startDrag();
}

void AppWindowController::applyAppearance() {
  if (!window_) return;
  window_->setDark(owner_.store().settings().chromeIsDark(platform_.settings.appearance().dark));
}

// Only a window can stand in the taskbar here, so the setting decides whether the open window
// does; off, the program lives in the tray. Without a tray the window is the only way back to the
// program and keeps its entry whatever the setting says.
void AppWindowController::applyTaskbarPresence() {
  if (!window_) return;
  window_->setInTaskbar(owner_.store().settings().showDockIcon || !platform_.statusItem.hostAvailable());
}

WebHost* AppWindowController::host() const {
  return host_.get();
}

void AppWindowController::closed() {
  cancelRevealWait();
  cancelPageAnswerWait();
  if (host_) host_->teardown();
  host_.reset();
  window_.reset();
  pendingPage_.reset();
  unsavedEdits_ = false;
  owner_.appWindowClosed();
  tellRunningWithoutTray();
  queueActiveDashboards();
}

// With no tray the program would go on invisibly once its window is gone. Said once a run: after
// that the user knows, and a notice on every close would nag.
void AppWindowController::tellRunningWithoutTray() {
  if (toldRunningWithoutTray_ || platform_.statusItem.hostAvailable()) return;
  toldRunningWithoutTray_ = true;
  platform_.notifier.post(std::string(runningNoticeId), "Morvilane keeps running",
                          "Its dashboards stay on your desktop. To quit, open Morvilane again and choose "
                          "Quit Morvilane from the window's menu, or press Ctrl+Q in the window.",
                          [weak = std::weak_ptr(self_)] {
                            if (const auto self = weak.lock()) (*self)->show(std::nullopt);
                          });
}

void AppWindowController::queueActiveDashboards() {
  platform_.main.post([weak = std::weak_ptr(self_)] {
    const auto self = weak.lock();
    if (self) (*self)->owner_.syncActiveDashboards();
  });
}

}  // namespace morvi
