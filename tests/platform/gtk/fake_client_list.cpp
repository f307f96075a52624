#include "platform/gtk/fake_client_list.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace morvi::test {

namespace {

Display* display() {
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

Atom atom(const char* name) {
  return XInternAtom(display(), name, False);
}

}  // namespace

FakeClientList::FakeClientList(const std::vector<Client>& clients,
                               const std::vector<GtkWidget*>& ownWindows) {
  const Window root = DefaultRootWindow(display());
  std::vector<unsigned long> listed;
  for (const auto& client : clients) {
    const Window window = XCreateSimpleWindow(display(), root, 0, 0, 10, 10, 0, 0, 0);
    if (client.modernTitle) {
      XChangeProperty(display(), window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(client.title.data()),
                      static_cast<int>(client.title.size()));
    } else {
      XStoreName(display(), window, client.title.c_str());
    }
    if (client.minimized) {
      const unsigned long state[] = {atom("_NET_WM_STATE_HIDDEN")};
      XChangeProperty(display(), window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(state), 1);
    }
    windows_.push_back(window);
    listed.push_back(window);
  }
  for (GtkWidget* own : ownWindows) {
    gtk_widget_realize(own);
    listed.push_back(gdk_x11_window_get_xid(gtk_widget_get_window(own)));
  }
  // A window closed a moment ago: reading it fails on the server.
  const Window gone = XCreateSimpleWindow(display(), root, 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display(), gone);
  listed.push_back(gone);

  XChangeProperty(display(), root, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(listed.data()), static_cast<int>(listed.size()));
  XSync(display(), False);
}

FakeClientList::~FakeClientList() {
  XDeleteProperty(display(), DefaultRootWindow(display()), atom("_NET_CLIENT_LIST"));
  for (const unsigned long window : windows_) XDestroyWindow(display(), window);
  XSync(display(), False);
}

}  // namespace morvi::test
