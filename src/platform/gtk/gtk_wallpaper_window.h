#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_web_context.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/windows.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace morvi::platform {

// A desktop-level window on one monitor: below every ordinary window, on every workspace, outside
// the taskbar, never focused, clicks passing through to the desktop. Transparent where a
// compositor runs; elsewhere it paints the desktop picture itself, so nothing shows black. Under a
// see-through page it paints the blurred picture under the cards; a page that WebKit draws
// without compositing paints both itself, and the window only hands it the pictures.
class GtkWallpaperWindow : public WallpaperWindow {
 public:
  // How long a new window waits for its page's cards before it shows the desktop picture alone.
  static constexpr unsigned defaultRevealFallbackMs = 10000;

  // `pagePaintsPicture` where WebKit composites nothing (see pagePictureVersion()).
  GtkWallpaperWindow(GtkWebContext& context, const Screen& screen, bool pagePaintsPicture,
                     unsigned revealFallbackMs = defaultRevealFallbackMs);
  ~GtkWallpaperWindow() override;

  GtkWallpaperWindow(const GtkWallpaperWindow&) = delete;
  GtkWallpaperWindow& operator=(const GtkWallpaperWindow&) = delete;

  GtkWebView& webView() override { return view_; }
  Rect frame() const override { return frame_; }
  void setFrame(const Rect& frame) override;
  bool visible() const override;
  void showBehind() override;
  void hide() override;
  void close() override;
  // Whole rectangles get the usual card corners.
  void setBlur(const std::vector<Rect>& rects, double radius, bool dark) override;
  void setCardBlur(const std::vector<CardRect>& cards, double radius, bool dark) override;
  void onOcclusionChanged(std::function<void(bool occluded)> handler) override;
  std::optional<int> pagePictureVersion() const override;
  Image picture(double blur) override;
  void onPictureChanged(std::function<void()> handler) override;

  GtkWidget* widget() const { return window_; }

 private:
  struct Signals;

  void placeOnMonitor();
  // Re-reads the desktop picture when it or the window's size changed; a page that paints it
  // gets a new version.
  void refreshPicture();
  void dropPicture();
  // Without a compositor the window shows the desktop picture itself.
  bool showsPicture() const;
  cairo_surface_t* sharpPicture();
  cairo_surface_t* blurredPicture(double radius);
  // The window paints the blurred picture under the cards of a see-through page.
  bool blursUnderPage() const;
  void preparePictures();
  void paintPicture(cairo_t* cr);
  // The picture where the window shows it, else see-through.
  void paintGround(cairo_t* cr);
  void paintBlurred(cairo_t* cr);
  void paintVeil(cairo_t* cr);
  // The ground under the page: the picture where no compositor shows the desktop, and the card blur.
  void drawWindow(cairo_t* cr);
  // Over the page until it has drawn its first real frame: the ground alone.
  void coverPage(cairo_t* cr);
  // What the X server shows of the window before its first draw, and whenever drawing lags.
  void setServerBackground();
  void redraw();
  // Out of sight until its page has drawn its cards and the view has painted them; after the
  // fallback's wait in sight, still covering the page with the ground.
  void keepOutOfSight();
  void comeIntoSight();
  // The page says it has drawn these cards: the cover goes once the view shows them.
  void pageReported(const std::vector<CardRect>& cards);
  // Whether the view's pixels can tell when its frame holds the reported cards: only those of a
  // see-through page can.
  bool cardsVisibleInView() const;
  bool viewShowsCards();
  void checkViewFrame();
  void uncoverPage();
  void cancelReveal();
  void setOccluded(bool obscured, bool iconified);

  GtkWebView view_;
  GtkWidget* window_ = nullptr;
  Rect frame_;
  bool rgba_ = false;
  // WebKit draws without compositing: the page is opaque and paints the picture itself.
  bool pagePaints_ = false;
  bool layerShell_ = false;

  std::string pictureIdentity_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  cairo_surface_t* picture_ = nullptr;
  cairo_surface_t* blurred_ = nullptr;
  double blurredRadius_ = 0;
  int pictureVersion_ = 0;
  int pictureWatch_ = 0;
  std::vector<std::function<void()>> pictureHandlers_;

  std::vector<CardRect> blurCards_;
  double blurRadius_ = 0;
  bool blurDark_ = false;

  // WebKit paints the page before its style applies, see-through or in its fallback colour: the
  // window hides that under the ground until the view shows the cards its page reported.
  bool pageDrawn_ = false;
  bool pageReported_ = false;
  std::vector<Rect> reportedCards_;
  unsigned revealFallbackMs_;
  unsigned revealTimer_ = 0;  // the page has not reported yet: this shows the ground alone
  bool outOfSight_ = false;   // shaped to nothing on X11 until its page has drawn, or the fallback
  unsigned frameWait_ = 0;    // the page has reported: its frame in the view, or this, uncovers it
  unsigned frameCheck_ = 0;
  bool checkingView_ = false;  // drawing the view for a check, which brings it no new frame

  bool obscured_ = false;
  bool iconified_ = false;
  bool occluded_ = false;
  std::vector<std::function<void(bool)>> occlusionHandlers_;
};

}  // namespace morvi::platform
