/*
 * Catches client messages sent to the root window, and reads atom names and sets root properties
 * for tests. A RootMessages object selects the events on a connection it opens itself; next() then
 * takes them off that connection's queue while the main loop turns. The two free functions use
 * GDK's connection instead and need a default display.
 */
#include "platform/gtk/root_messages.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include "platform/gtk/gtk_test_support.h"

namespace morvi::test {

RootMessages::RootMessages() {
  GdkDisplay* display = gdk_display_get_default();
  display_ = XOpenDisplay(display ? gdk_display_get_name(display) : nullptr);
  if (display_ == nullptr) return;
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  // Makes the server take up the selection before the constructor returns; otherwise a message
  // sent right afterwards could be missed.
  XSync(display_, False);
}

RootMessages::~RootMessages() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<RootMessages::Message> RootMessages::next(const std::string& type, double limitSeconds) {
  return next(type, None, limitSeconds);
}

std::optional<RootMessages::Message> RootMessages::next(const std::string& type, unsigned long window,
                                                        double limitSeconds) {
  if (display_ == nullptr) return std::nullopt;
  const Atom wanted = XInternAtom(display_, type.c_str(), False);
  std::optional<Message> found;
  // The main loop wakes when this connection has something to read; the check below reads it.
  const guint watch = g_unix_fd_add(
      ConnectionNumber(display_), G_IO_IN,
      +[](gint, GIOCondition, gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  runUntil(
      [&] {
        // Stops at the first match, so later messages stay queued for the next call, while those
        // skipped on the way are gone, including ones of the wanted type about another window.
        while (!found && XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type != ClientMessage || event.xclient.message_type != wanted) continue;
          if (window != None && event.xclient.window != window) continue;
          Message message;
          message.window = event.xclient.window;
          for (int i = 0; i < 5; ++i) message.data[static_cast<size_t>(i)] = event.xclient.data.l[i];
          found = message;
        }
        return found.has_value();
      },
      limitSeconds);
  // The callback keeps its source alive, so without this the watch would outlast the call.
  g_source_remove(watch);
  return found;
}

std::string atomName(long atom) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // An atom the server doesn't know raises BadAtom, which GDK treats as fatal outside a trap.
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  char* name = XGetAtomName(display, static_cast<Atom>(atom));
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  std::string text = name ? name : "";
  if (name) XFree(name);
  return text;
}

void setRootCardinal(const char* property, std::optional<long> value) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Atom name = XInternAtom(display, property, False);
  if (value) {
    // Xlib reads format 32 data as an array of long, even where long has 64 bits.
    const long data = *value;
    XChangeProperty(display, DefaultRootWindow(display), name, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&data), 1);
  } else {
    XDeleteProperty(display, DefaultRootWindow(display), name);
  }
  XSync(display, False);
}

}  // namespace morvi::test
