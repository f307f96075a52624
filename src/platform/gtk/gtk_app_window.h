#pragma once

#include <functional>

#include "platform/defaults.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/windows.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace morvi::platform {

// The application window: a header bar with the main menu and the page's title over the page. Its
// frame is kept in the defaults under the options' frame name. On X11 a new window is mapped, with
// the focus, but shaped to nothing until revealPage() and its view shows the page (or a wait), so
// it never shows its empty ground. Closing it, by code or by the user, destroys it and then calls the
// closed handler once, before close() returns; the handler may destroy this object.
class GtkAppWindow : public AppWindow {
 public:
  GtkAppWindow(GtkWebContext& context, GtkApplication* application, Defaults& defaults,
               const AppWindowOptions& options);
  ~GtkAppWindow() override;

  GtkAppWindow(const GtkAppWindow&) = delete;
  GtkAppWindow& operator=(const GtkAppWindow&) = delete;

  GtkWebView& webView() override { return view_; }
  void present() override;
  void revealPage() override;
  void close() override;
  void toggleZoom() override;
  void startDrag() override;
  void setDark(bool dark) override;
  void setInTaskbar(bool shown) override;
  void onClosed(std::function<void()> handler) override { closedHandler_ = std::move(handler); }
  void onQuit(std::function<void()> handler) override { quitHandler_ = std::move(handler); }
  void onCloseAsked(std::function<void()> handler) override { closeAskedHandler_ = std::move(handler); }

  GtkWidget* widget() const { return window_; }

 private:
  struct Signals;

  void restoreFrame(const AppWindowOptions& options);
  void keepOutOfSight();
  // Whether the view shows anything of its page yet, rather than its bare ground.
  bool viewShowsPage();
  void comeIntoSight();
  void cancelReveal();
  void scheduleSave();
  void saveFrame();
  void cancelSave();
  void forgetPress();
  // The user asked to close the window: its owner decides, else it closes.
  void askClose();

  GtkWebView view_;
  Defaults& defaults_;
  std::string frameName_;
  GtkWidget* window_ = nullptr;
  unsigned saveTimer_ = 0;
  bool pageRevealed_ = false;
  bool outOfSight_ = false;  // shaped to nothing until its page has drawn
  unsigned frameWait_ = 0;   // the page has drawn: its frame in the view, or this, shows the window
  unsigned frameCheck_ = 0;
  bool checkingView_ = false;  // drawing the view for a check, which brings it no new frame
  GdkEvent* press_ = nullptr;  // the left-button press on the page still held, for dragging
  std::function<void()> closedHandler_;
  std::function<void()> quitHandler_;
  std::function<void()> closeAskedHandler_;
};

}  // namespace morvi::platform
