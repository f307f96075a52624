/*
 * Paints the desktop's background into an image surface and tells callers when it may have
 * changed. Both identity() and render() ask the same two sources in the same order, first the root
 * window's pixmap, then the file in the desktop's setting, so a changed identity means a render
 * may look different. Watching hooks both sources on the first watch() and passes their signals
 * through tellWatchers() to the registered handlers. The settings object, the handler map and the
 * id counter are function-local statics without locks, which is why calls must stay on one thread.
 */
#include "platform/gtk/gtk_desktop_picture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <optional>

namespace morvi::platform::DesktopPicture {

namespace {

constexpr const char* kBackgroundSchema = "org.gnome.desktop.background";

// The pixmap a desktop program set on the root window for see-through terminals and docks.
std::optional<Pixmap> rootPixmap() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // True means the atom is looked up but not created: None says that no program on this display
  // has used the name yet, so there is nothing to read.
  const Atom property = XInternAtom(xdisplay, "_XROOTPMAP_ID", True);
  if (property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<Pixmap> pixmap;
  gdk_x11_display_error_trap_push(display);
  // Offset 0 and length 1 ask for a single 32-bit item. Type, format and count are checked because
  // any X client may write this property in any shape.
  if (XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay), property, 0, 1, False, XA_PIXMAP, &type,
                         &format, &count, &after, &data) == Success &&
      type == XA_PIXMAP && format == 32 && count == 1 && data) {
    // Xlib returns 32-bit items as longs, also where a long has 64 bits, and a Pixmap is an
    // unsigned long, so this reads exactly one item.
    const Pixmap found = *reinterpret_cast<Pixmap*>(data);
    if (found != None) pixmap = found;
  }
  // Outside the check above, since Xlib can hand back a buffer even when the type or count is not
  // the wanted one.
  if (data) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(display);
  return pixmap;
}

GSettings* backgroundSettings() {
  // Looked up once; a missing schema is remembered as null for the rest of the run. The object is
  // kept alive for good, because the "changed" signal is connected to it.
  static GSettings* settings = []() -> GSettings* {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // g_settings_new() ends the program when the schema is not installed, and reading an unknown
    // key does the same, so both are checked before the object is made.
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kBackgroundSchema, TRUE) : nullptr;
    if (!schema) return nullptr;
    const bool usable = g_settings_schema_has_key(schema, "picture-uri");
    g_settings_schema_unref(schema);
    return usable ? g_settings_new(kBackgroundSchema) : nullptr;
  }();
  return settings;
}

// The picture file the desktop's setting names; none when unset or not a local file.
std::optional<std::string> settingFile() {
  GSettings* settings = backgroundSettings();
  if (!settings) return std::nullopt;
  gchar* uri = g_settings_get_string(settings, "picture-uri");
  gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  g_free(uri);
  if (!path) return std::nullopt;
  std::string file = path;
  g_free(path);
  return file;
}

std::map<int, std::function<void()>>& watchers() {
  static std::map<int, std::function<void()>> handlers;
  return handlers;
}

// Runs the handlers in order of id, from a copy of the map. A handler added during the round is
// first called at the next change.
void tellWatchers() {
  // A handler may stop watching while it runs.
  const auto handlers = watchers();
  for (const auto& [id, handler] : handlers) handler();
}

void settingChanged(GSettings*, const gchar*, gpointer) {
  tellWatchers();
}

GdkFilterReturn rootChanged(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type == PropertyNotify) {
    // Asked again at each event, as the atom may come into being only when a desktop program first
    // sets a pixmap, after watching began.
    const Atom property = XInternAtom(event->xproperty.display, "_XROOTPMAP_ID", True);
    if (property != None && event->xproperty.atom == property) tellWatchers();
  }
  return GDK_FILTER_CONTINUE;
}

// Listens to both places the picture comes from, once for the whole program.
void startWatching() {
  static bool started = false;
  if (started) return;
  started = true;
  if (GSettings* settings = backgroundSettings())
    g_signal_connect(settings, "changed", G_CALLBACK(settingChanged), nullptr);
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  GdkWindow* root = gdk_get_default_root_window();
  // Setting events replaces the whole mask, so the present one is read and extended; otherwise GDK
  // would lose the root window events it already selected.
  gdk_window_set_events(root,
                        static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, rootChanged, nullptr);
}

bool paintRootPixmap(cairo_t* cr, Pixmap pixmap, const Rect& area) {
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Window root = None;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  gdk_x11_display_error_trap_push(display);
  // The pixmap belongs to another program, which may free it at any time. The trap turns the
  // resulting X error into a false return instead of ending this program.
  const bool known = XGetGeometry(xdisplay, pixmap, &root, &x, &y, &width, &height, &border, &depth) != 0;
  if (gdk_x11_display_error_trap_pop(display) != 0 || !known) return false;
  const int screen = DefaultScreen(xdisplay);
  // The default visual describes pixels of the default depth; wrapping a pixmap of another depth
  // with it would misread them or raise an X error.
  if (static_cast<int>(depth) != DefaultDepth(xdisplay, screen) || width == 0 || height == 0) return false;

  gdk_x11_display_error_trap_push(display);
  cairo_surface_t* source = cairo_xlib_surface_create(xdisplay, pixmap, DefaultVisual(xdisplay, screen),
                                                      static_cast<int>(width), static_cast<int>(height));
  // Shifts the pixmap so that the area's corner lands on the surface's origin: with area.x = 1920,
  // pixmap column 1920 is drawn at column 0. Nothing is scaled.
  cairo_set_source_surface(cr, source, -area.x, -area.y);
  // Desktop programs tile a small pixmap; a full-size one is unaffected.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  cairo_paint(cr);
  cairo_surface_flush(cairo_get_target(cr));
  cairo_surface_destroy(source);
  return gdk_x11_display_error_trap_pop(display) == 0;
}

bool paintFile(cairo_t* cr, const std::string& file, int width, int height) {
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!picture) return false;
  const double pictureWidth = gdk_pixbuf_get_width(picture);
  const double pictureHeight = gdk_pixbuf_get_height(picture);
  // Scaled to cover the area and centred, as the desktop's "zoom" option draws it.
  const double scale = std::max(width / pictureWidth, height / pictureHeight);
  cairo_save(cr);
  // Example: a 4000 by 3000 picture on 1920 by 1080 gives factors 0.48 and 0.36; the larger makes
  // it 1920 by 1440, moved up by 180. Translating before scaling keeps that offset in target
  // pixels.
  cairo_translate(cr, (width - pictureWidth * scale) / 2, (height - pictureHeight * scale) / 2);
  cairo_scale(cr, scale, scale);
  gdk_cairo_set_source_pixbuf(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Filtering reads past the picture's edges: there it must find the edge, not the dark fill.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  g_object_unref(picture);
  return true;
}

}  // namespace

std::string identity() {
  if (const auto pixmap = rootPixmap()) return "pixmap:" + std::to_string(*pixmap);
  if (const auto file = settingFile()) {
    // The modification time tells apart two pictures saved under one name; a file that cannot be
    // examined counts as time 0.
    GStatBuf status;
    const long long changed =
        g_stat(file->c_str(), &status) == 0 ? static_cast<long long>(status.st_mtime) : 0;
    return "file:" + *file + "@" + std::to_string(changed);
  }
  return "";
}

cairo_surface_t* render(const Rect& area, int width, int height) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
  cairo_t* cr = cairo_create(surface);
  // The fill shows wherever the picture leaves a gap, and alone when there is no picture.
  cairo_set_source_rgb(cr, 0.118, 0.118, 0.125);
  cairo_paint(cr);
  bool painted = false;
  if (const auto pixmap = rootPixmap()) painted = paintRootPixmap(cr, *pixmap, area);
  // Also reached when a pixmap was found but could not be drawn. The file is fitted to width and
  // height, not to the area's position.
  if (!painted) {
    if (const auto file = settingFile()) paintFile(cr, *file, width, height);
  }
  cairo_destroy(cr);
  return surface;
}

int watch(std::function<void()> handler) {
  // Ids start at 1 and count upwards, so the id of a stopped handler is not handed out again.
  static int lastId = 0;
  startWatching();
  watchers().emplace(++lastId, std::move(handler));
  return lastId;
}

void unwatch(int id) {
  watchers().erase(id);
}

}  // namespace morvi::platform::DesktopPicture
