#pragma once

typedef struct _GtkWidget GtkWidget;

namespace morvi::platform {

// A window mapped and drawing, yet out of sight: WebKit draws only the pages of visible windows,
// and a window that comes into sight before its page has drawn shows its empty ground, or black.
// The server's shape of the window is set behind GDK's back: a window GDK knows to be shaped to
// nothing is never drawn, so its page never gets a frame where WebKit composites. Window managers
// and compositors alike show nothing of a window with an empty shape, and no other way hides a
// window without a compositor: window managers keep windows on the screen. An empty shape makes
// the server call the window fully obscured: its owner keeps that from the page meanwhile.

// Realizes the window and shapes it to nothing; false where it is no X11 window.
bool shapeToNothing(GtkWidget* window);

// The window's whole area again. The server would fill what comes into sight with the window's
// background before GTK paints there, black unless GTK has since set another: left without one,
// it keeps what the screen showed for that moment instead.
void restoreShape(GtkWidget* window);

}  // namespace morvi::platform
