/*
 * Answers questions about the desktop around the program and sends it requests, through raw Xlib
 * calls, GIO and GNOME's settings. The window queries go through readProperty(), which reduces a
 * failed read to an empty Property, so the helpers on top check its format before they touch the
 * bytes. Public methods that read windows first get the display from x11Display(), then hold one
 * GDK error trap around their reads. Only toggleDesktop() keeps state between calls.
 */
#include "platform/gtk/gtk_desktop_shell.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <set>

#include "core/support/log.h"
#include "platform/gtk/gsettings_reader.h"

namespace morvi::platform {

namespace {

// Null without a display or under another backend such as Wayland; the Xlib calls below must not
// be reached then.
Display* x11Display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

// One property of a window, at most 1 MB of it. Windows vanish at any moment; the caller holds an
// X error trap, and a failed read is an empty answer.
struct Property {
  Atom type = None;
  int format = 0;
  // Laid out as Xlib delivers it: items of format 32 take sizeof(long) bytes each, so readers cast
  // to unsigned long and not to a 32-bit type.
  std::vector<unsigned char> bytes;
  unsigned long items = 0;
};

Property readProperty(Display* display, Window window, Atom name, Atom type) {
  Property property;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units: 256 * 1024 of them make 1 MB. If the property has another type
  // than the one asked for, the call still succeeds, with zero items.
  const int status = XGetWindowProperty(display, window, name, 0, 256 * 1024, False, type, &property.type,
                                        &property.format, &property.items, &remaining, &data);
  if (status == Success && data != nullptr && property.type != None) {
    // Xlib hands 32-bit items as longs.
    const size_t unit = property.format == 32 ? sizeof(long) : static_cast<size_t>(property.format / 8);
    // Three window ids on a 64-bit system take 3 * 8 = 24 bytes, though they travel as 12.
    // Counting 4 bytes each would cut the list short.
    property.bytes.assign(data, data + property.items * unit);
  } else {
    property = {};
  }
  if (data != nullptr) XFree(data);
  return property;
}

std::vector<Window> windowList(Display* display, Window root) {
  const Property list =
      readProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW);
  // A failed read leaves format 0, so this also covers a window manager that keeps no client list.
  if (list.format != 32) return {};
  const auto* ids = reinterpret_cast<const unsigned long*>(list.bytes.data());
  return {ids, ids + list.items};
}

// The state is a list of atoms, searched for the one that window managers set on minimized
// windows. A window without a readable state counts as shown.
bool hidden(Display* display, Window window) {
  const Atom hiddenState = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  const Property state = readProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM);
  if (state.format != 32) return false;
  const auto* atoms = reinterpret_cast<const unsigned long*>(state.bytes.data());
  return std::find(atoms, atoms + state.items, hiddenState) != atoms + state.items;
}

std::string title(Display* display, Window window) {
  const Property name = readProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                                     XInternAtom(display, "UTF8_STRING", False));
  if (name.format == 8 && !name.bytes.empty()) return {name.bytes.begin(), name.bytes.end()};

  // The older WM_NAME, in whatever encoding the window chose.
  std::string result;
  XTextProperty text{};
  if (XGetWMName(display, window, &text) != 0 && text.value != nullptr) {
    char** list = nullptr;
    int count = 0;
    // A positive result is the number of characters that could not be converted, and the list is
    // still valid then; errors are negative. Hence >= Success, which is 0.
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
      if (count > 0 && list[0] != nullptr) result = list[0];
      XFreeStringList(list);
    }
    XFree(text.value);
  }
  return result;
}

// X ids of this program's toplevels, to be left out of the titles. A toplevel that is not realized
// has no GdkWindow and is skipped. Freeing the list leaves the widgets alone, as GTK owns them.
std::set<Window> ownWindows() {
  std::set<Window> own;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* node = toplevels; node != nullptr; node = node->next) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(node->data));
    if (window != nullptr && GDK_IS_X11_WINDOW(window)) own.insert(gdk_x11_window_get_xid(window));
  }
  g_list_free(toplevels);
  return own;
}

// The user's picture may be a file:// address or a plain path; anything else (a remote address)
// is no file we can draw.
std::optional<std::string> localFile(const std::string& uri) {
  std::string path;
  if (g_str_has_prefix(uri.c_str(), "file:")) {
    gchar* converted = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (converted == nullptr) return std::nullopt;
    path = converted;
    g_free(converted);
  } else if (g_path_is_absolute(uri.c_str())) {
    path = uri;
  } else {
    return std::nullopt;
  }
  // A directory or a deleted file counts as no picture, which lets desktopPicture() go on from the
  // dark setting to the ordinary one.
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return std::nullopt;
  return path;
}

}  // namespace

bool GtkDesktopShell::isAbsoluteUri(const std::string& text) {
  // A well-formed address has no blanks or control characters; they would have to be escaped.
  const bool clean = std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
  return clean && g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

bool GtkDesktopShell::openUri(const std::string& uri) {
  if (!isAbsoluteUri(uri)) return false;
  GdkDisplay* display = gdk_display_get_default();
  // The launch context belongs to the caller and is released below. Without a display the launch
  // goes ahead with none.
  GAppLaunchContext* context =
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri.c_str(), context, &error) != FALSE;
  if (!opened) {
    // The address itself may carry a query or a token; only its scheme is worth noting.
    const char* scheme = g_uri_peek_scheme(uri.c_str());
    Log::info(std::string("open: no application took the ") + (scheme ? scheme : "") + " address");
  }
  if (error != nullptr) g_error_free(error);
  if (context != nullptr) g_object_unref(context);
  return opened;
}

// The window manager keeps _NET_SHOWING_DESKTOP on the root window; it is read back on every
// press, so a press after the user brought a window back by other means shows the desktop again.
void GtkDesktopShell::toggleDesktop() {
  Display* display = x11Display();
  if (display == nullptr) return;
  const Window root = DefaultRootWindow(display);
  const Atom showing = XInternAtom(display, "_NET_SHOWING_DESKTOP", False);
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdkDisplay);
  const Property state = readProperty(display, root, showing, XA_CARDINAL);
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  // The window manager's own answer replaces the remembered one; without it the flip below works
  // from the last request. Example: the property holds 0, so the state becomes false, is flipped
  // to true, and 1 is sent.
  if (state.format == 32 && state.items >= 1) {
    showingDesktop_ = *reinterpret_cast<const unsigned long*>(state.bytes.data()) != 0;
  }
  showingDesktop_ = !showingDesktop_;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = root;
  event.xclient.message_type = showing;
  event.xclient.format = 32;
  event.xclient.data.l[0] = showingDesktop_ ? 1 : 0;
  // EWMH has clients ask by a message to the root window instead of writing the property. The two
  // masks direct it to the window manager, which selects those events there.
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // No reply is awaited, so without a flush the request could sit in Xlib's output buffer until
  // some later call.
  XFlush(display);
}

std::optional<std::string> GtkDesktopShell::desktopPicture() const {
  GSettings* background = GSettingsReader::open("org.gnome.desktop.background");
  if (background == nullptr) return std::nullopt;
  GSettings* interface = GSettingsReader::open("org.gnome.desktop.interface");
  const bool dark = GSettingsReader::text(interface, "color-scheme") == "prefer-dark";
  if (interface != nullptr) g_object_unref(interface);

  std::optional<std::string> picture;
  if (dark) {
    if (const auto uri = GSettingsReader::text(background, "picture-uri-dark"); uri && !uri->empty()) {
      picture = localFile(*uri);
    }
  }
  // Reached in light mode, and in dark mode when the dark setting is absent, empty or names no
  // local file.
  if (!picture) {
    if (const auto uri = GSettingsReader::text(background, "picture-uri"); uri && !uri->empty()) {
      picture = localFile(*uri);
    }
  }
  g_object_unref(background);
  return picture;
}

void GtkDesktopShell::quit() {
  // With an application object, quitting goes through it; otherwise the innermost gtk_main() loop
  // is ended, if one runs. With neither, nothing happens.
  if (GApplication* application = g_application_get_default()) {
    g_application_quit(application);
  } else if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

std::vector<std::string> GtkDesktopShell::windowTitles() const {
  Display* display = x11Display();
  if (display == nullptr) return {};
  const std::set<Window> own = ownWindows();
  std::vector<std::string> titles;
  GdkDisplay* gdkDisplay = gdk_display_get_default();
  // One trap spans the whole walk, since a window can close between the listing and the reads
  // about it. Its reads then come back empty, and a window without a title is left out.
  gdk_x11_display_error_trap_push(gdkDisplay);
  for (const Window window : windowList(display, DefaultRootWindow(display))) {
    if (own.contains(window) || hidden(display, window)) continue;
    std::string name = title(display, window);
    if (!name.empty()) titles.push_back(std::move(name));
  }
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  return titles;
}

}  // namespace morvi::platform
