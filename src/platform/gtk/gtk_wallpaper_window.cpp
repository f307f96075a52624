#include "platform/gtk/gtk_wallpaper_window.h"

#include <gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "platform/gtk/gtk_blur.h"
#include "platform/gtk/gtk_desktop_picture.h"
#include "platform/gtk/gtk_out_of_sight.h"

namespace morvi::platform {

namespace {

constexpr double kCornerRadius = 12;
// How long a window whose page has drawn waits for WebKit to paint it before coming into sight,
// where the view's pixels cannot tell whether it has.
constexpr guint kPaintWaitMs = 150;
// How long a see-through page's reported cards may take to reach the view: on a busy machine
// WebKit hands over the frame that holds them well after the page's report. A page whose cards
// leave the view see-through where they lie is shown after this all the same.
constexpr guint kFrameWaitMs = 5000;

int pixels(double value) {
  if (!std::isfinite(value)) return 1;
  return static_cast<int>(std::clamp(std::lround(value), 1L, 100000L));
}

int coordinate(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(std::lround(value), -100000L, 100000L));
}

bool usableCard(const CardRect& card) {
  const Rect& rect = card.rect;
  return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
         std::isfinite(rect.height) && rect.width > 0 && rect.height > 0;
}

// The monitor whose area is this frame; the first one when none matches.
GdkMonitor* monitorAt(const Rect& frame) {
  GdkDisplay* display = gdk_display_get_default();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    if (area.x == coordinate(frame.x) && area.y == coordinate(frame.y) && area.width == pixels(frame.width) &&
        area.height == pixels(frame.height)) {
      return monitor;
    }
  }
  return count > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

void roundedRect(cairo_t* cr, const CardRect& card) {
  const Rect& rect = card.rect;
  const double corner = std::isfinite(card.cornerRadius) ? std::max(card.cornerRadius, 0.0) : 0.0;
  const double radius = std::min({corner, rect.width / 2, rect.height / 2});
  const double right = rect.x + rect.width;
  const double bottom = rect.y + rect.height;
  cairo_new_sub_path(cr);
  cairo_arc(cr, right - radius, rect.y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, right - radius, bottom - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, rect.x + radius, bottom - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, rect.x + radius, rect.y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A wallpaper window never has the focus, and WebKit drops what it keeps of the page's last frame
// a moment after each update of a view whose window is not active: every later change, a clock's
// new minute included, then repaints the whole screen. The window is told it is active, which
// changes nothing else for a window that refuses the focus and lets every click through: no key
// or pointer event reaches it either way, and its view, which cannot take the focus, gives the page
// none.
void keepPageFrame(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  if (surface == nullptr || gtk_window_is_active(GTK_WINDOW(window))) return;
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(surface));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  gtk_widget_send_focus_change(window, event);
  gdk_event_free(event);
}

}  // namespace

struct GtkWallpaperWindow::Signals {
  static gboolean draw(GtkWidget*, cairo_t* cr, gpointer data) {
    static_cast<GtkWallpaperWindow*>(data)->drawWindow(cr);
    return FALSE;
  }

  static gboolean drawOver(GtkWidget*, cairo_t* cr, gpointer data) {
    static_cast<GtkWallpaperWindow*>(data)->coverPage(cr);
    return FALSE;
  }

  // While the window is out of sight on purpose, neither the page nor WebKit, which would stop
  // drawing it, learns that it is obscured.
  static gboolean visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
    auto* self = static_cast<GtkWallpaperWindow*>(data);
    if (self->outOfSight_) return TRUE;
    self->setOccluded(event->state == GDK_VISIBILITY_FULLY_OBSCURED, self->iconified_);
    return FALSE;
  }

  // WebKit hands the view its page's frame a moment after the page has reported it: each paint of
  // the view may be the one that holds the cards.
  static gboolean viewDrawn(GtkWidget*, cairo_t*, gpointer data) {
    auto* self = static_cast<GtkWallpaperWindow*>(data);
    // A check's own draw of the view brings no new frame.
    if (self->checkingView_) return FALSE;
    if (self->frameWait_ != 0 && self->frameCheck_ == 0) self->frameCheck_ = g_idle_add(&checkViewFrame, self);
    return FALSE;
  }

  static gboolean checkViewFrame(gpointer data) {
    auto* self = static_cast<GtkWallpaperWindow*>(data);
    self->frameCheck_ = 0;
    self->checkViewFrame();
    return G_SOURCE_REMOVE;
  }

  static gboolean uncoverPage(gpointer data) {
    auto* self = static_cast<GtkWallpaperWindow*>(data);
    self->frameWait_ = 0;
    self->uncoverPage();
    return G_SOURCE_REMOVE;
  }

  // The page has not reported its cards in time: the ground comes into sight, still over it.
  static gboolean showGround(gpointer data) {
    auto* self = static_cast<GtkWallpaperWindow*>(data);
    self->revealTimer_ = 0;
    self->comeIntoSight();
    return G_SOURCE_REMOVE;
  }

  static gboolean windowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkWallpaperWindow*>(data);
    const bool iconified =
        (event->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
    self->setOccluded(self->obscured_, iconified);
    return FALSE;
  }

  static void destroyed(GtkWidget*, gpointer data) {
    static_cast<GtkWallpaperWindow*>(data)->window_ = nullptr;
  }
};

GtkWallpaperWindow::GtkWallpaperWindow(GtkWebContext& context, const Screen& screen, bool pagePaintsPicture,
                                       unsigned revealFallbackMs)
    : view_(context),
      window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      frame_(screen.frame),
      pagePaints_(pagePaintsPicture),
      revealFallbackMs_(revealFallbackMs) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "Morvilane");
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DESKTOP);
  gtk_window_set_keep_below(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_set_app_paintable(window_, TRUE);

  // See-through only where a compositor runs. Elsewhere a window of another depth than the root's
  // would be composited by the X server itself, and would no longer learn when it is covered.
  GdkScreen* gdkScreen = gtk_widget_get_screen(window_);
  if (gdk_screen_is_composited(gdkScreen)) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gdkScreen)) {
      gtk_widget_set_visual(window_, visual);
      rgba_ = true;
    }
  }

  // On Wayland compositors that offer it, the background layer is the desktop level itself.
  if (gtk_layer_is_supported()) {
    layerShell_ = true;
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, "morvilane-wallpaper");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_BACKGROUND);
    for (const auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                            GTK_LAYER_SHELL_EDGE_BOTTOM}) {
      gtk_layer_set_anchor(window, edge, TRUE);
    }
    gtk_layer_set_exclusive_zone(window, -1);
    gtk_layer_set_keyboard_interactivity(window, FALSE);
  }

  // Clicks go through to the desktop beneath.
  cairo_region_t* nowhere = cairo_region_create();
  gtk_widget_input_shape_combine_region(window_, nowhere);
  cairo_region_destroy(nowhere);

  gtk_widget_add_events(window_, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
  g_signal_connect(window_, "draw", G_CALLBACK(&Signals::draw), this);
  g_signal_connect_after(window_, "draw", G_CALLBACK(&Signals::drawOver), this);
  g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(&Signals::visibility), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&Signals::windowState), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&Signals::destroyed), this);

  gtk_widget_set_can_focus(view_.widget(), FALSE);
  g_signal_connect_after(view_.widget(), "draw", G_CALLBACK(&Signals::viewDrawn), this);
  gtk_container_add(GTK_CONTAINER(window_), view_.widget());
  placeOnMonitor();
  pictureWatch_ = DesktopPicture::watch([this] { refreshPicture(); });
}

GtkWallpaperWindow::~GtkWallpaperWindow() {
  cancelReveal();
  DesktopPicture::unwatch(pictureWatch_);
  close();
  dropPicture();
}

void GtkWallpaperWindow::placeOnMonitor() {
  if (!window_) return;
  GtkWindow* window = GTK_WINDOW(window_);
  if (layerShell_) {
    gtk_layer_set_monitor(window, monitorAt(frame_));
    return;
  }
  gtk_window_set_default_size(window, pixels(frame_.width), pixels(frame_.height));
  gtk_window_move(window, coordinate(frame_.x), coordinate(frame_.y));
  gtk_window_resize(window, pixels(frame_.width), pixels(frame_.height));
}

void GtkWallpaperWindow::setFrame(const Rect& frame) {
  frame_ = frame;
  placeOnMonitor();
  refreshPicture();
}

bool GtkWallpaperWindow::visible() const {
  return window_ && gtk_widget_get_visible(window_);
}

void GtkWallpaperWindow::showBehind() {
  if (!window_) return;
  refreshPicture();
  if (!pageDrawn_ && !pageReported_ && revealTimer_ == 0) {
    revealTimer_ = g_timeout_add(revealFallbackMs_, &Signals::showGround, this);
    keepOutOfSight();
  }
  gtk_widget_show_all(window_);
  // Once shown: a background given before is gone by the time the window maps.
  setServerBackground();
  if (GdkWindow* window = gtk_widget_get_window(window_)) gdk_window_lower(window);
  keepPageFrame(window_);
}

void GtkWallpaperWindow::hide() {
  if (window_) gtk_widget_hide(window_);
}

void GtkWallpaperWindow::close() {
  cancelReveal();
  view_.detach();
  if (!window_) return;
  GtkWidget* window = window_;
  g_signal_handlers_disconnect_by_data(window, this);
  window_ = nullptr;
  gtk_widget_destroy(window);
}

void GtkWallpaperWindow::setBlur(const std::vector<Rect>& rects, double radius, bool dark) {
  std::vector<CardRect> cards;
  cards.reserve(rects.size());
  for (const Rect& rect : rects) cards.push_back(CardRect{rect, kCornerRadius});
  setCardBlur(cards, radius, dark);
}

void GtkWallpaperWindow::setCardBlur(const std::vector<CardRect>& cards, double radius, bool dark) {
  std::vector<CardRect> usable;
  std::copy_if(cards.begin(), cards.end(), std::back_inserter(usable), usableCard);
  // Every page reports its cards, none included, once it has drawn them.
  pageReported(usable);
  if (!std::isfinite(radius) || radius <= 0) usable.clear();
  // Pages report their cards after every layout; an unchanged report costs nothing.
  if (usable == blurCards_ && (usable.empty() || (radius == blurRadius_ && dark == blurDark_))) return;
  blurCards_ = std::move(usable);
  blurRadius_ = radius;
  blurDark_ = dark;
  refreshPicture();
  redraw();
}

void GtkWallpaperWindow::onOcclusionChanged(std::function<void(bool occluded)> handler) {
  occlusionHandlers_.push_back(std::move(handler));
}

void GtkWallpaperWindow::onPictureChanged(std::function<void()> handler) {
  pictureHandlers_.push_back(std::move(handler));
}

std::optional<int> GtkWallpaperWindow::pagePictureVersion() const {
  if (!pagePaints_) return std::nullopt;
  return pictureVersion_;
}

Image GtkWallpaperWindow::picture(double blur) {
  refreshPicture();
  cairo_surface_t* surface = blur > 0 ? blurredPicture(blur) : sharpPicture();
  cairo_surface_flush(surface);
  Image image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint32_t* out = image.pixels.data() + static_cast<size_t>(y) * image.width;
    // The picture has no alpha: the top byte of each pixel holds nothing.
    for (int x = 0; x < image.width; ++x) out[x] = row[x] & 0xffffff;
  }
  return image;
}

void GtkWallpaperWindow::refreshPicture() {
  const std::string identity = DesktopPicture::identity();
  const int width = pixels(frame_.width);
  const int height = pixels(frame_.height);
  if (identity == pictureIdentity_ && width == pictureWidth_ && height == pictureHeight_) return;
  // Drawn again from the new picture when next needed.
  dropPicture();
  pictureIdentity_ = identity;
  pictureWidth_ = width;
  pictureHeight_ = height;
  redraw();
  if (!pagePaints_) return;
  ++pictureVersion_;
  const auto handlers = pictureHandlers_;
  for (const auto& handler : handlers) handler();
}

void GtkWallpaperWindow::dropPicture() {
  if (picture_) cairo_surface_destroy(picture_);
  if (blurred_) cairo_surface_destroy(blurred_);
  picture_ = nullptr;
  blurred_ = nullptr;
}

bool GtkWallpaperWindow::showsPicture() const {
  return !rgba_ || !gdk_screen_is_composited(gtk_widget_get_screen(window_));
}

cairo_surface_t* GtkWallpaperWindow::sharpPicture() {
  if (!picture_) {
    picture_ = DesktopPicture::render(frame_, pictureWidth_ > 0 ? pictureWidth_ : pixels(frame_.width),
                                      pictureHeight_ > 0 ? pictureHeight_ : pixels(frame_.height));
  }
  return picture_;
}

cairo_surface_t* GtkWallpaperWindow::blurredPicture(double radius) {
  if (!blurred_ || blurredRadius_ != radius) {
    if (blurred_) cairo_surface_destroy(blurred_);
    blurred_ = blurPicture(sharpPicture(), radius);
    blurredRadius_ = radius;
  }
  return blurred_;
}

bool GtkWallpaperWindow::blursUnderPage() const {
  return !pagePaints_ && !blurCards_.empty();
}

void GtkWallpaperWindow::preparePictures() {
  if (showsPicture()) sharpPicture();
  if (blursUnderPage()) blurredPicture(blurRadius_);
}

void GtkWallpaperWindow::paintPicture(cairo_t* cr) {
  cairo_save(cr);
  cairo_set_source_surface(cr, picture_, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void GtkWallpaperWindow::paintGround(cairo_t* cr) {
  if (showsPicture()) {
    paintPicture(cr);
    return;
  }
  // Every draw starts from nothing: no pixel of an earlier frame may show through the page.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void GtkWallpaperWindow::paintBlurred(cairo_t* cr) {
  cairo_save(cr);
  for (const CardRect& card : blurCards_) roundedRect(cr, card);
  cairo_clip(cr);
  cairo_scale(
      cr,
      static_cast<double>(cairo_image_surface_get_width(picture_)) / cairo_image_surface_get_width(blurred_),
      static_cast<double>(cairo_image_surface_get_height(picture_)) /
          cairo_image_surface_get_height(blurred_));
  cairo_set_source_surface(cr, blurred_, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void GtkWallpaperWindow::paintVeil(cairo_t* cr) {
  cairo_save(cr);
  for (const CardRect& card : blurCards_) roundedRect(cr, card);
  cairo_clip(cr);
  // A light veil in the light look, a dark one in the dark look, so cards read on any picture.
  if (blurDark_) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  } else {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.2);
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

void GtkWallpaperWindow::drawWindow(cairo_t* cr) {
  preparePictures();
  paintGround(cr);
  if (blursUnderPage()) {
    paintBlurred(cr);
    paintVeil(cr);
  }
}

void GtkWallpaperWindow::coverPage(cairo_t* cr) {
  if (pageDrawn_) return;
  preparePictures();
  paintGround(cr);
}

void GtkWallpaperWindow::setServerBackground() {
  GdkWindow* surface = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (surface == nullptr || !showsPicture()) return;
  // Only a picture held by the server itself becomes the window's background there.
  cairo_surface_t* copy = gdk_window_create_similar_surface(surface, CAIRO_CONTENT_COLOR, pictureWidth_,
                                                            pictureHeight_);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, sharpPicture(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(copy);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_pattern(surface, pattern);
  G_GNUC_END_IGNORE_DEPRECATIONS
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(copy);
}

void GtkWallpaperWindow::redraw() {
  // Out of sight, the window draws nothing the screen shows, and coming into sight paints it
  // whole: a draw of ours there would pass for the view's next frame.
  if (window_ && !outOfSight_) gtk_widget_queue_draw(window_);
}

void GtkWallpaperWindow::keepOutOfSight() {
  if (!outOfSight_ && !layerShell_) outOfSight_ = shapeToNothing(window_);
}

void GtkWallpaperWindow::comeIntoSight() {
  if (!window_ || !outOfSight_) return;
  outOfSight_ = false;
  restoreShape(window_);
}

void GtkWallpaperWindow::pageReported(const std::vector<CardRect>& cards) {
  if (pageDrawn_) return;
  reportedCards_.clear();
  for (const CardRect& card : cards) reportedCards_.push_back(card.rect);
  if (pageReported_) return;
  pageReported_ = true;
  if (revealTimer_ != 0) g_source_remove(revealTimer_);
  revealTimer_ = 0;
  if (!cardsVisibleInView()) {
    // A page drawn without compositing hands over its frame before its report; a window in sight
    // shows it at once, one out of sight at the view's next paint, or after a moment where the
    // page paints nothing more for a while.
    if (!outOfSight_) {
      uncoverPage();
      return;
    }
    frameWait_ = g_timeout_add(kPaintWaitMs, &Signals::uncoverPage, this);
    return;
  }
  // The frame that holds the cards may have reached the view before the report, or come later.
  frameWait_ = g_timeout_add(kFrameWaitMs, &Signals::uncoverPage, this);
  frameCheck_ = g_idle_add(&Signals::checkViewFrame, this);
}

bool GtkWallpaperWindow::cardsVisibleInView() const {
  return !pagePaints_ && !reportedCards_.empty();
}

bool GtkWallpaperWindow::viewShowsCards() {
  if (!window_) return false;
  const int height = gtk_widget_get_allocated_height(view_.widget());
  if (height <= 0) return false;
  // A see-through page is transparent but where it draws: the view shows the cards once any of
  // them covers its middle. The view is drawn a whole column at a time: WebKit paints its
  // compositor's frame upside down through the clip, which a smaller one would miss.
  cairo_surface_t* column = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, height);
  bool shown = false;
  for (const Rect& card : reportedCards_) {
    const int y = static_cast<int>(std::floor(card.y + card.height / 2));
    if (y < 0 || y >= height) continue;
    cairo_t* cr = cairo_create(column);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_translate(cr, -std::floor(card.x + card.width / 2), 0);
    checkingView_ = true;
    gtk_widget_draw(view_.widget(), cr);
    checkingView_ = false;
    cairo_destroy(cr);
    cairo_surface_flush(column);
    const unsigned char* row =
        cairo_image_surface_get_data(column) + static_cast<size_t>(y) * cairo_image_surface_get_stride(column);
    if ((*reinterpret_cast<const uint32_t*>(row) >> 24) != 0) {
      shown = true;
      break;
    }
  }
  cairo_surface_destroy(column);
  return shown;
}

void GtkWallpaperWindow::checkViewFrame() {
  if (frameWait_ == 0) return;
  if (cardsVisibleInView() && !viewShowsCards()) return;
  uncoverPage();
}

void GtkWallpaperWindow::uncoverPage() {
  cancelReveal();
  if (pageDrawn_) return;
  pageDrawn_ = true;
  if (outOfSight_) {
    // Coming into sight paints the whole window, the view's frame included.
    comeIntoSight();
  } else {
    redraw();
  }
}

void GtkWallpaperWindow::cancelReveal() {
  if (revealTimer_ != 0) g_source_remove(revealTimer_);
  if (frameWait_ != 0) g_source_remove(frameWait_);
  if (frameCheck_ != 0) g_source_remove(frameCheck_);
  revealTimer_ = 0;
  frameWait_ = 0;
  frameCheck_ = 0;
}

void GtkWallpaperWindow::setOccluded(bool obscured, bool iconified) {
  obscured_ = obscured;
  iconified_ = iconified;
  const bool occluded = obscured || iconified;
  if (occluded == occluded_) return;
  occluded_ = occluded;
  const auto handlers = occlusionHandlers_;
  for (const auto& handler : handlers) handler(occluded);
}

}  // namespace morvi::platform
