#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace morvi {

class DesktopHost;
class WebHost;

// The ordinary application window with its app-mode page, made on demand. Main thread only.
class AppWindowController {
 public:
  // The notice that the program goes on running after its window closed on a desktop without a
  // tray.
  static constexpr const char* runningNoticeId = "running-without-tray";

  AppWindowController(platform::Platform& platform, DesktopHost& owner);
  ~AppWindowController();

  AppWindowController(const AppWindowController&) = delete;
  AppWindowController& operator=(const AppWindowController&) = delete;

  // Opens or raises the window; the page ("dashboard", "sources", "settings", "help") is told to
  // the page once it is ready.
  void show(const std::optional<std::string>& page);
  bool isOpen() const;
  // Every saved dashboard while the window is open; none while it is closed.
  std::optional<std::vector<std::string>> openDashboards() const;
  // Closes the window at once.
  void close();
  // The user asks to close the window (its frame, its menu, Ctrl+W, its page's close button): a
  // page holding unsaved edits is asked first, whether to discard them; otherwise it closes.
  void requestClose();
  // The user asks to quit (Ctrl+Q, the window's or the status menu's Quit): asked the same way.
  void requestQuit();
  // Quits at once.
  void quit();
  // The page of `from` holds edits it has not saved, or no longer does.
  void setUnsavedEdits(const WebHost& from, bool unsaved);
  // The page of `from` took the question whether to discard its edits.
  void closeQuestionTaken(const WebHost& from);
  void zoom();
  void startDrag();
  // Applies the appearance setting to the window.
  void applyAppearance();
  // Gives the open window its taskbar entry when the settings ask for it or there is no tray.
  void applyTaskbarPresence();
  // The window's host while it is open.
  WebHost* host() const;
  // The page of `from` has drawn its first frame: a window waiting for it appears.
  void pageDrawn(const WebHost& from);

  // A page that never loads still gets its window after this long from the window's opening.
  static constexpr double loadWait = 30;
  // A page that has loaded and never reports its first frame gets its window after this long from
  // its loading. Only a page broken after its start waits it out: a slow one, on a busy machine,
  // must not come into sight as the window's empty ground, and on two cores beside thirty busy
  // loops a page has taken fifty seconds from loading to its first frame.
  static constexpr double firstFrameWait = 120;
  // A page that has not taken the question whether to discard its edits by then is not answering:
  // the window asks in a dialog of its own, so a stuck page never holds the window open.
  static constexpr double pageAnswerWait = 3;

 private:
  void closed();
  // Brings the window forward and has its page ask whether to discard its edits, then close the
  // window or quit.
  void askPage(bool quit);
  // The page did not take the question: asks whether to close or quit without it.
  void askWithoutThePage(bool quit);
  void cancelPageAnswerWait();
  void tellRunningWithoutTray();
  void navigate(const std::string& page);
  // Queues the engine's update of the active dashboards, which follow the window.
  void queueActiveDashboards();
  // Brings the window into sight after this long unless its page reports its first frame.
  void awaitFirstFrame(double seconds);
  // Brings the window into sight at last, once its page has drawn or waited long enough.
  void reveal();
  void cancelRevealWait();

  platform::Platform& platform_;
  DesktopHost& owner_;
  std::unique_ptr<platform::AppWindow> window_;
  std::unique_ptr<WebHost> host_;
  std::optional<std::string> pendingPage_;
  bool toldRunningWithoutTray_ = false;
  // What the page said last; a page that has just loaded holds no edits.
  bool unsavedEdits_ = false;
  // A new window stays out of sight until its page has drawn, so it never shows empty.
  bool revealed_ = false;
  std::optional<platform::MainQueue::TimerId> revealWait_;
  std::optional<platform::MainQueue::TimerId> pageAnswerWait_;
  // Callbacks handed to the platform hold this weakly: they may outlive the controller there.
  std::shared_ptr<AppWindowController*> self_;
};

}  // namespace morvi
