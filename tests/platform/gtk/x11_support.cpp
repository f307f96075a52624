/*
 * Asks the X server what it holds about windows and pixels, and sets up root window state for
 * tests. Apart from the recorder, the functions work on GDK's own connection, so their requests
 * follow those GTK has already issued there, and they need a default GDK display. ScreenRecorder
 * captures on a thread with a second connection; its frames reach the caller through stop(), which
 * ends the thread first.
 */
#include "platform/gtk/x11_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace morvi::test {

namespace {

Display* xdisplay() {
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// Reads a property made of 32-bit items, at most 4096 of them; window 0 means the root. A missing
// property, or one of another type or format, gives an empty list.
std::vector<unsigned long> longList(unsigned long window, const char* property, Atom type) {
  Display* display = xdisplay();
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window ? window : DefaultRootWindow(display),
                         XInternAtom(display, property, False), 0, 4096, False, type, &actualType, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands out format 32 items as longs, whatever the size of long, so they can't be read as
    // 32-bit integers.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

int shapeRectangles(unsigned long window, int kind) {
  int count = 0;
  int ordering = 0;
  XRectangle* rectangles = XShapeGetRectangles(xdisplay(), window, kind, &count, &ordering);
  if (rectangles) XFree(rectangles);
  return count;
}

}  // namespace

unsigned long xid(GtkWidget* toplevel) {
  // A widget has no GdkWindow until it is realized; the result is 0 until then.
  GdkWindow* window = gtk_widget_get_window(toplevel);
  return window ? gdk_x11_window_get_xid(window) : 0;
}

std::vector<std::string> atomNames(unsigned long window, const char* property) {
  std::vector<std::string> names;
  for (const unsigned long atom : longList(window, property, XA_ATOM)) {
    char* name = XGetAtomName(xdisplay(), atom);
    if (name) names.emplace_back(name);
    XFree(name);
  }
  return names;
}

std::vector<unsigned long> rootWindowList(const char* property) {
  return longList(0, property, XA_WINDOW);
}

platform::Rect rootGeometry(unsigned long window) {
  Display* display = xdisplay();
  XSync(display, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  int x = 0;
  int y = 0;
  Window child = None;
  // The position in the attributes is relative to the parent, which may be a window manager's
  // frame, so the window's own origin is translated instead. A window at (4, 28) inside a
  // borderless frame at (100, 100) gives (104, 128).
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return platform::Rect{double(x), double(y), double(attributes.width), double(attributes.height)};
}

std::optional<std::pair<int, int>> minimumSize(unsigned long window) {
  XSizeHints hints{};
  long supplied = 0;
  // The hints can exist without a minimum size; min_width and min_height count only when PMinSize
  // is set.
  if (!XGetWMNormalHints(xdisplay(), window, &hints, &supplied) || !(hints.flags & PMinSize))
    return std::nullopt;
  return std::pair{hints.min_width, hints.min_height};
}

int inputShapeRectangles(unsigned long window) {
  return shapeRectangles(window, ShapeInput);
}

int boundingShapeRectangles(unsigned long window) {
  return shapeRectangles(window, ShapeBounding);
}

unsigned long inputFocus() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(xdisplay(), &focus, &revert);
  return focus;
}

std::vector<unsigned> screenColours(const std::vector<std::pair<int, int>>& points) {
  std::vector<unsigned> colours;
  if (points.empty()) return colours;
  int left = points[0].first;
  int top = points[0].second;
  int right = left;
  int bottom = top;
  for (const auto& [x, y] : points) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  Display* display = xdisplay();
  // One image spans all the points, so their colours come from the same moment. Both edges are
  // included, hence the + 1: points (10, 20) and (30, 25) need an image 21 wide and 6 high, and
  // the second is read at (20, 5).
  XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, right - left + 1, bottom - top + 1,
                            AllPlanes, ZPixmap);
  if (!image) return colours;
  for (const auto& [x, y] : points) colours.push_back(XGetPixel(image, x - left, y - top) & 0xFFFFFF);
  XDestroyImage(image);
  return colours;
}

// The thread starts inside this initializer list and uses the other members at once, so thread_
// has to stay the last one declared.
ScreenRecorder::ScreenRecorder(std::vector<std::pair<int, int>> points)
    : points_(std::move(points)), thread_([this] { record(); }) {}

ScreenRecorder::~ScreenRecorder() {
  stop();
}

const std::vector<std::vector<unsigned>>& ScreenRecorder::stop() {
  stopping_ = true;
  // After the join nothing writes frames_ any more, so it can be read without a lock. A second
  // call, such as the destructor's, skips the join and returns the same frames.
  if (thread_.joinable()) thread_.join();
  return frames_;
}

void ScreenRecorder::record() {
  Display* display = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
  if (!display || points_.empty()) return;
  int left = points_[0].first;
  int top = points_[0].second;
  int right = left;
  int bottom = top;
  for (const auto& [x, y] : points_) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  // There is no sleep: each capture waits for the server's reply, and that sets the pace. The flag
  // is looked at between captures.
  while (!stopping_) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, right - left + 1, bottom - top + 1,
                              AllPlanes, ZPixmap);
    if (!image) continue;
    std::vector<unsigned> frame;
    frame.reserve(points_.size());
    for (const auto& [x, y] : points_) frame.push_back(XGetPixel(image, x - left, y - top) & 0xFFFFFF);
    XDestroyImage(image);
    // Only changes are kept, so captures A, A, B, B, A leave A, B, A; the number of frames says
    // nothing about how long each one showed.
    if (frames_.empty() || frames_.back() != frame) frames_.push_back(std::move(frame));
  }
  XCloseDisplay(display);
}

void watchRootProperties() {
  GdkWindow* root = gdk_get_default_root_window();
  // Setting the events replaces the whole mask, so the ones already selected are added back in.
  gdk_window_set_events(root,
                        static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
}

void setRootPixmap(unsigned from, unsigned to) {
  Display* display = xdisplay();
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  const Pixmap pixmap =
      XCreatePixmap(display, DefaultRootWindow(display), width, height, DefaultDepth(display, screen));
  cairo_surface_t* surface =
      cairo_xlib_surface_create(display, pixmap, DefaultVisual(display, screen), width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
  // Splits 0xRRGGBB into cairo's 0 to 1 range: 0xFF8000 becomes 1.0, about 0.502 and 0.
  const auto stop = [&](double offset, unsigned rgb) {
    cairo_pattern_add_color_stop_rgb(gradient, offset, ((rgb >> 16) & 0xFF) / 255.0,
                                     ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  };
  stop(0, from);
  stop(1, to);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // The picture is painted before the property names it, so a client woken by the change finds it
  // finished. The pixmap is not freed here, because the property still refers to it.
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_XROOTPMAP_ID", False),
                  XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pixmap), 1);
  XSetWindowBackgroundPixmap(display, DefaultRootWindow(display), pixmap);
  // A new background doesn't repaint what is already on screen; clearing the window does.
  XClearWindow(display, DefaultRootWindow(display));
  XSync(display, False);
}

bool setFirstOutputEdid(const std::string& edid) {
  Display* display = xdisplay();
  // Uses the configuration the server already knows, without probing the hardware again. The
  // function returns false when there are no screen resources or no outputs.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (!resources) return false;
  const bool found = resources->noutput > 0;
  if (found) {
    XRRChangeOutputProperty(
        display, resources->outputs[0], XInternAtom(display, RR_PROPERTY_RANDR_EDID, False), XA_INTEGER, 8,
        PropModeReplace, reinterpret_cast<const unsigned char*>(edid.data()), static_cast<int>(edid.size()));
    XSync(display, False);
  }
  XRRFreeScreenResources(resources);
  return found;
}

}  // namespace morvi::test
