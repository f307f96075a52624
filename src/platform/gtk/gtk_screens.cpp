#include "platform/gtk/gtk_screens.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "core/support/crypto.h"

namespace morvi::platform {

namespace {

struct Output {
  std::string connector;
  std::string edid;
};

// The RandR output behind a monitor on X11: its connector name and its EDID when it has one.
std::optional<Output> x11Output(GdkDisplay* display, GdkMonitor* monitor) {
  if (!GDK_IS_X11_DISPLAY(display) || !GDK_IS_X11_MONITOR(monitor)) return std::nullopt;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const RROutput id = gdk_x11_monitor_get_output(monitor);
  if (id == None) return std::nullopt;
  Output output;
  gdk_x11_display_error_trap_push(display);
  if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(xdisplay, DefaultRootWindow(xdisplay))) {
    if (XRROutputInfo* info = XRRGetOutputInfo(xdisplay, resources, id)) {
      output.connector.assign(info->name, static_cast<size_t>(std::max(info->nameLen, 0)));
      XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
  }
  const Atom edidAtom = XInternAtom(xdisplay, RR_PROPERTY_RANDR_EDID, True);
  if (edidAtom != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // 512 bytes hold the base block and three extension blocks.
    if (XRRGetOutputProperty(xdisplay, id, edidAtom, 0, 128, False, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) == Success &&
        format == 8 && data) {
      output.edid.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return output;
}

// The monitor name an EDID carries in its display descriptors (tag 0xFC); empty when none.
std::string edidName(const std::string& edid) {
  if (edid.size() < 128) return "";
  for (size_t offset = 54; offset + 18 <= 126; offset += 18) {
    const auto* block = reinterpret_cast<const unsigned char*>(edid.data() + offset);
    if (block[0] != 0 || block[1] != 0 || block[3] != 0xFC) continue;
    std::string name;
    for (size_t i = 5; i < 18 && block[i] != 0x0A && block[i] != 0; ++i) {
      if (block[i] >= 0x20 && block[i] < 0x7F) name += static_cast<char>(block[i]);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
  }
  return "";
}

std::string hashIdentity(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : Crypto::sha256(bytes)) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text.substr(0, 32);
}

bool builtinConnector(const std::string& connector) {
  for (const char* prefix : {"edp", "lvds", "dsi"}) {
    if (g_ascii_strncasecmp(connector.c_str(), prefix, strlen(prefix)) == 0) return true;
  }
  return false;
}

Rect rect(const GdkRectangle& area) {
  return Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
}

// The monitors, primary first.
std::vector<GdkMonitor*> orderedMonitors(GdkDisplay* display) {
  std::vector<GdkMonitor*> ordered;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary) ordered.push_back(primary);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor != primary) ordered.push_back(monitor);
  }
  return ordered;
}

}  // namespace

struct GtkScreens::Signals {
  static void added(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
    auto* self = static_cast<GtkScreens*>(data);
    self->watch(monitor);
    self->changed();
  }

  static void removed(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
    auto* self = static_cast<GtkScreens*>(data);
    self->unwatch(monitor);
    self->changed();
  }

  static void moved(gpointer, gpointer, gpointer data) { static_cast<GtkScreens*>(data)->changed(); }
};

GtkScreens::GtkScreens() {
  GdkDisplay* display = gdk_display_get_default();
  g_signal_connect(display, "monitor-added", G_CALLBACK(&Signals::added), this);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(&Signals::removed), this);
  // RandR changes on X11 that move monitors without adding or removing any.
  g_signal_connect_swapped(gdk_display_get_default_screen(display), "monitors-changed",
                           G_CALLBACK(+[](gpointer data) { static_cast<GtkScreens*>(data)->changed(); }),
                           this);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) watch(gdk_display_get_monitor(display, i));
}

GtkScreens::~GtkScreens() {
  if (idle_ != 0) g_source_remove(idle_);
  GdkDisplay* display = gdk_display_get_default();
  g_signal_handlers_disconnect_by_data(display, this);
  g_signal_handlers_disconnect_by_data(gdk_display_get_default_screen(display), this);
  for (GdkMonitor* monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_object_unref(monitor);
  }
}

void GtkScreens::watch(GdkMonitor* monitor) {
  if (std::find(monitors_.begin(), monitors_.end(), monitor) != monitors_.end()) return;
  monitors_.push_back(GDK_MONITOR(g_object_ref(monitor)));
  g_signal_connect(monitor, "notify::geometry", G_CALLBACK(&Signals::moved), this);
  g_signal_connect(monitor, "notify::workarea", G_CALLBACK(&Signals::moved), this);
}

void GtkScreens::unwatch(GdkMonitor* monitor) {
  const auto found = std::find(monitors_.begin(), monitors_.end(), monitor);
  if (found == monitors_.end()) return;
  g_signal_handlers_disconnect_by_data(monitor, this);
  g_object_unref(monitor);
  monitors_.erase(found);
}

void GtkScreens::changed() {
  if (idle_ != 0) return;
  idle_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkScreens*>(data);
        self->idle_ = 0;
        // A copy: a handler may register another one.
        const auto handlers = self->handlers_;
        for (const auto& handler : handlers) handler();
        return G_SOURCE_REMOVE;
      },
      this);
}

std::vector<Screen> GtkScreens::list() const {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Screen> screens;
  std::set<std::string> identities;
  for (GdkMonitor* monitor : orderedMonitors(display)) {
    Screen screen;
    screen.number = static_cast<int>(screens.size());
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    screen.frame = rect(area);
    gdk_monitor_get_workarea(monitor, &area);
    screen.workArea = rect(area);

    std::string edid;
    if (const auto output = x11Output(display, monitor)) {
      screen.connector = output->connector;
      edid = output->edid;
    }
    if (!edid.empty()) {
      // Two monitors of one model without serial numbers send the same EDID; the connector tells
      // them apart.
      std::string identity = hashIdentity(edid);
      if (identities.contains(identity)) identity = hashIdentity(edid + screen.connector);
      identities.insert(identity);
      screen.uuid = identity;
    }
    const char* model = gdk_monitor_get_model(monitor);
    screen.name = edidName(edid);
    if (screen.name.empty() && model) screen.name = model;
    if (screen.name.empty()) screen.name = screen.connector;
    if (screen.name.empty()) screen.name = "Display " + std::to_string(screen.number + 1);
    screen.builtin = builtinConnector(screen.connector.empty() && model ? model : screen.connector);
    screens.push_back(std::move(screen));
  }
  return screens;
}

// GDK keeps each monitor's geometry from its last RandR event: no question to the X server.
std::vector<Rect> GtkScreens::frames() const {
  std::vector<Rect> result;
  for (GdkMonitor* monitor : orderedMonitors(gdk_display_get_default())) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    result.push_back(rect(area));
  }
  return result;
}

}  // namespace morvi::platform
