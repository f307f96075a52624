#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace morvi::platform {

// What the window's menu does beyond editing the page.
struct AppMenuActions {
  std::function<void()> quit;
  std::function<void()> close;
  std::function<void()> minimize;
};

// Gives the application window a header bar with the title, the desktop's window buttons and a
// menu button holding the program's main menu, in three sections: "Quit Morvilane"; "Undo",
// "Redo", "Cut", "Copy", "Paste", "Select All" acting on the page; "Close" and "Minimize". The
// window's keys are Ctrl+Q, Ctrl+W and Ctrl+M; the editing keys stay with the page, which handles
// them itself (a window-wide key would take them from the page's own fields). The actions live
// under the prefix "morvi" on the window; the returned header bar is already the window's title
// bar. Its title is the page's title, or the window's while the page has none.
GtkWidget* installAppMenu(GtkWindow* window, WebKitWebView* page, AppMenuActions actions);

}  // namespace morvi::platform
