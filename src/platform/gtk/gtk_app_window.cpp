#include "platform/gtk/gtk_app_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/support/numbers.h"
#include "platform/gtk/gtk_app_menu.h"
#include "platform/gtk/gtk_out_of_sight.h"

namespace morvi::platform {

namespace {

constexpr guint kSaveDelayMs = 500;
// How long a page that has drawn may take to reach the view: on a busy machine WebKit hands the
// view the page's frame well after the page's report, and the view shows its bare ground until
// then. A page that draws nothing but that ground comes into sight after this all the same.
constexpr guint kFrameWaitMs = 5000;
// The view is looked at this much smaller, which keeps the look cheap and still shows any text.
constexpr double kCheckScale = 0.25;
// How far a pixel of the bare view may stray from its ground: rounding only.
constexpr double kGroundTolerance = 8;

// The colours behind the page until it paints, light and dark: the page's own background, so the
// window shows one colour from its first frame on. The web view paints it too, or a view still
// without a page would show black where it is transparent.
constexpr const char* kStyle =
    "window.morvilane-app { background-color: #f3f4f6; }"
    "window.morvilane-app.dark { background-color: #15171c; }";
constexpr GdkRGBA kLightBackdrop{0xf3 / 255.0, 0xf4 / 255.0, 0xf6 / 255.0, 1.0};
constexpr GdkRGBA kDarkBackdrop{0x15 / 255.0, 0x17 / 255.0, 0x1c / 255.0, 1.0};

std::optional<int> integer(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const auto value = Numbers::toInt64(found->get<double>());
  if (!value || *value < -100000 || *value > 100000) return std::nullopt;
  return static_cast<int>(*value);
}

struct Frame {
  int x;
  int y;
  int width;
  int height;
};

std::optional<Frame> savedFrame(const std::optional<Json>& saved) {
  if (!saved || !saved->is_object()) return std::nullopt;
  const auto x = integer(*saved, "x");
  const auto y = integer(*saved, "y");
  const auto width = integer(*saved, "width");
  const auto height = integer(*saved, "height");
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  return Frame{*x, *y, *width, *height};
}

// Whether enough of the frame lies on a connected monitor to grab it again.
bool reachable(const Frame& frame) {
  GdkDisplay* display = gdk_display_get_default();
  const GdkRectangle wanted{frame.x, frame.y, frame.width, frame.height};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    GdkRectangle common;
    if (gdk_rectangle_intersect(&wanted, &area, &common) && common.width >= 100 && common.height >= 50)
      return true;
  }
  return false;
}

}  // namespace

struct GtkAppWindow::Signals {
  static gboolean deleted(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkAppWindow*>(data)->askClose();
    return TRUE;
  }

  static gboolean configured(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkAppWindow*>(data)->scheduleSave();
    return FALSE;
  }

  // An empty shape makes the server call the window fully obscured, on which WebKit stops drawing
  // its page: while the window is out of sight on purpose, the page is not told.
  static gboolean visibility(GtkWidget*, GdkEventVisibility*, gpointer data) {
    return static_cast<GtkAppWindow*>(data)->outOfSight_ ? TRUE : FALSE;
  }

  // WebKit hands the view its page's frame a moment after the page has reported it: each paint of
  // the view may be the one that holds it.
  static gboolean viewDrawn(GtkWidget*, cairo_t*, gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    // A check's own draw of the view brings no new frame.
    if (self->checkingView_) return FALSE;
    if (self->frameWait_ != 0 && self->frameCheck_ == 0) self->frameCheck_ = g_idle_add(&checkViewFrame, self);
    return FALSE;
  }

  static gboolean checkViewFrame(gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    self->frameCheck_ = 0;
    if (self->viewShowsPage()) self->comeIntoSight();
    return G_SOURCE_REMOVE;
  }

  static gboolean frameWaited(gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    self->frameWait_ = 0;
    self->comeIntoSight();
    return G_SOURCE_REMOVE;
  }

  static gboolean pressed(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    self->forgetPress();
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
      self->press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    }
    return FALSE;
  }

  static gboolean released(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == GDK_BUTTON_PRIMARY) static_cast<GtkAppWindow*>(data)->forgetPress();
    return FALSE;
  }
};

GtkAppWindow::GtkAppWindow(GtkWebContext& context, GtkApplication* application, Defaults& defaults,
                           const AppWindowOptions& options)
    : view_(context),
      defaults_(defaults),
      frameName_(options.frameName),
      window_(application ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options.title.c_str());
  // The main menu lives in the header bar: on a desktop without a tray it is the way to quit.
  installAppMenu(window, view_.view(),
                 AppMenuActions{.quit =
                                    [this] {
                                      if (quitHandler_) quitHandler_();
                                    },
                                .close = [this] { askClose(); },
                                .minimize =
                                    [this] {
                                      if (window_) gtk_window_iconify(GTK_WINDOW(window_));
                                    }});

  GdkGeometry limits{};
  limits.min_width = std::max(options.minWidth, 1);
  limits.min_height = std::max(options.minHeight, 1);
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(window, std::max(options.width, limits.min_width),
                              std::max(options.height, limits.min_height));
  restoreFrame(options);

  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kStyle, -1, nullptr);
  GtkStyleContext* look = gtk_widget_get_style_context(window_);
  gtk_style_context_add_provider(look, GTK_STYLE_PROVIDER(style), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(look, "morvilane-app");
  g_object_unref(style);

  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_.widget()), &kLightBackdrop);
  // Ahead of the web view's own handler, which it connects once inside the window.
  g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(&Signals::visibility), this);
  g_signal_connect_after(view_.widget(), "draw", G_CALLBACK(&Signals::viewDrawn), this);
  gtk_container_add(GTK_CONTAINER(window_), view_.widget());
  gtk_widget_show(view_.widget());

  g_signal_connect(window_, "delete-event", G_CALLBACK(&Signals::deleted), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&Signals::configured), this);
  g_signal_connect(view_.widget(), "button-press-event", G_CALLBACK(&Signals::pressed), this);
  g_signal_connect(view_.widget(), "button-release-event", G_CALLBACK(&Signals::released), this);
}

GtkAppWindow::~GtkAppWindow() {
  forgetPress();
  cancelSave();
  cancelReveal();
  if (!window_) return;
  saveFrame();
  GtkWidget* window = window_;
  window_ = nullptr;
  g_signal_handlers_disconnect_by_data(window, this);
  g_signal_handlers_disconnect_by_data(view_.widget(), this);
  gtk_widget_destroy(window);
}

void GtkAppWindow::restoreFrame(const AppWindowOptions& options) {
  GtkWindow* window = GTK_WINDOW(window_);
  const auto frame = savedFrame(defaults_.value(frameName_));
  if (!frame || !reachable(*frame)) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    return;
  }
  gtk_window_set_default_size(window, std::max(frame->width, options.minWidth),
                              std::max(frame->height, options.minHeight));
  gtk_window_move(window, frame->x, frame->y);
}

void GtkAppWindow::present() {
  if (!window_) return;
  if (!pageRevealed_ && !gtk_widget_get_visible(window_)) keepOutOfSight();
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkAppWindow::revealPage() {
  if (pageRevealed_) return;
  pageRevealed_ = true;
  if (!window_ || !outOfSight_) return;
  // The page's frame may have reached the view before its report, or come later.
  frameWait_ = g_timeout_add(kFrameWaitMs, &Signals::frameWaited, this);
  frameCheck_ = g_idle_add(&Signals::checkViewFrame, this);
}

bool GtkAppWindow::viewShowsPage() {
  GtkWidget* view = view_.widget();
  const int width = static_cast<int>(std::ceil(gtk_widget_get_allocated_width(view) * kCheckScale));
  const int height = static_cast<int>(std::ceil(gtk_widget_get_allocated_height(view) * kCheckScale));
  if (width <= 1 || height <= 1) return false;
  GdkRGBA ground;
  webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(view), &ground);
  cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(shot);
  // Where the view paints nothing, it shows its ground all the same.
  gdk_cairo_set_source_rgba(cr, &ground);
  cairo_paint(cr);
  cairo_scale(cr, kCheckScale, kCheckScale);
  checkingView_ = true;
  gtk_widget_draw(view, cr);
  checkingView_ = false;
  cairo_destroy(cr);
  cairo_surface_flush(shot);
  // The page is in the view once anything there stands out from the view's bare ground.
  const double expected[] = {ground.red * 255, ground.green * 255, ground.blue * 255};
  const auto standsOut = [&expected](uint32_t pixel) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(static_cast<double>((pixel >> (16 - 8 * i)) & 0xFF) - expected[i]) > kGroundTolerance) return true;
    }
    return false;
  };
  const unsigned char* data = cairo_image_surface_get_data(shot);
  const int stride = cairo_image_surface_get_stride(shot);
  bool shown = false;
  for (int y = 0; y < height && !shown; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    shown = std::any_of(row, row + width, standsOut);
  }
  cairo_surface_destroy(shot);
  return shown;
}

void GtkAppWindow::keepOutOfSight() {
  outOfSight_ = shapeToNothing(window_);
}

void GtkAppWindow::comeIntoSight() {
  cancelReveal();
  if (!window_ || !outOfSight_) return;
  outOfSight_ = false;
  restoreShape(window_);
}

void GtkAppWindow::cancelReveal() {
  if (frameWait_ != 0) g_source_remove(frameWait_);
  if (frameCheck_ != 0) g_source_remove(frameCheck_);
  frameWait_ = 0;
  frameCheck_ = 0;
}

void GtkAppWindow::close() {
  if (!window_) return;
  cancelSave();
  cancelReveal();
  saveFrame();
  forgetPress();
  GtkWidget* window = window_;
  window_ = nullptr;
  g_signal_handlers_disconnect_by_data(window, this);
  g_signal_handlers_disconnect_by_data(view_.widget(), this);
  gtk_widget_destroy(window);
  // Taken out first: the handler may destroy this object.
  auto handler = std::move(closedHandler_);
  closedHandler_ = nullptr;
  if (handler) handler();
}

void GtkAppWindow::askClose() {
  if (!window_) return;
  if (closeAskedHandler_) {
    closeAskedHandler_();
  } else {
    close();
  }
}

void GtkAppWindow::toggleZoom() {
  if (!window_) return;
  GtkWindow* window = GTK_WINDOW(window_);
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void GtkAppWindow::startDrag() {
  if (!window_ || !press_) return;
  GdkDevice* device = gdk_event_get_device(press_);
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (!device || !surface) return;
  // The page asks after its own mouse-down; move only while that button is still held.
  GdkModifierType buttons{};
  gdk_window_get_device_position(surface, device, nullptr, nullptr, &buttons);
  const guint32 time = gdk_event_get_time(press_);
  forgetPress();
  if ((buttons & GDK_BUTTON1_MASK) == 0) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, time);
}

void GtkAppWindow::setDark(bool dark) {
  if (!window_) return;
  GtkStyleContext* context = gtk_widget_get_style_context(window_);
  if (dark) {
    gtk_style_context_add_class(context, "dark");
  } else {
    gtk_style_context_remove_class(context, "dark");
  }
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_.widget()),
                                       dark ? &kDarkBackdrop : &kLightBackdrop);
  // The frame and any panel of the window follow the theme's dark variant.
  g_object_set(gtk_widget_get_settings(window_), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE,
               nullptr);
}

void GtkAppWindow::setInTaskbar(bool shown) {
  if (!window_) return;
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), !shown);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), !shown);
}

void GtkAppWindow::scheduleSave() {
  if (saveTimer_ != 0) return;
  // Moving or resizing sends a stream of configure events; the file is written once it settles.
  saveTimer_ = g_timeout_add(
      kSaveDelayMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkAppWindow*>(data);
        self->saveTimer_ = 0;
        self->saveFrame();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkAppWindow::cancelSave() {
  if (saveTimer_ != 0) g_source_remove(saveTimer_);
  saveTimer_ = 0;
}

void GtkAppWindow::saveFrame() {
  if (!window_ || !gtk_widget_get_mapped(window_)) return;
  GtkWindow* window = GTK_WINDOW(window_);
  // A maximised or full-screen window keeps the frame it will return to.
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (surface && (gdk_window_get_state(surface) &
                  (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) != 0) {
    return;
  }
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  const Json frame = {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
  if (defaults_.value(frameName_) != frame) defaults_.set(frameName_, frame);
}

void GtkAppWindow::forgetPress() {
  if (press_) gdk_event_free(press_);
  press_ = nullptr;
}

}  // namespace morvi::platform
