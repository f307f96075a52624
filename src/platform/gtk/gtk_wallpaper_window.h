#pragma once

#include <functional>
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
// compositor runs; elsewhere it paints the desktop picture itself, so nothing shows black.
class GtkWallpaperWindow : public WallpaperWindow {
 public:
  GtkWallpaperWindow(GtkWebContext& context, const Screen& screen);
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

  GtkWidget* widget() const { return window_; }

 private:
  struct Signals;

  void placeOnMonitor();
  // Re-reads the desktop picture when it or the window's size changed.
  void refreshPicture();
  void dropPicture();
  // Without a compositor the window shows the desktop picture itself.
  bool showsPicture() const;
  void preparePictures();
  void paintPicture(cairo_t* cr);
  // The picture where the window shows it, else see-through.
  void paintGround(cairo_t* cr);
  void paintBlurred(cairo_t* cr);
  void paintVeil(cairo_t* cr);
  // The window around the page, then the page's own drawing, before and after it paints.
  void drawWindow(cairo_t* cr);
  void drawBeneathPage(cairo_t* cr);
  void drawUnderPage(cairo_t* cr);
  void setOccluded(bool obscured, bool iconified);

  GtkWebView view_;
  GtkWidget* window_ = nullptr;
  Rect frame_;
  bool rgba_ = false;
  // WebKit draws without compositing: see drawBeneathPage.
  bool compositingOff_ = false;
  bool layerShell_ = false;

  std::string pictureIdentity_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  cairo_surface_t* picture_ = nullptr;
  cairo_surface_t* blurred_ = nullptr;
  double blurredRadius_ = 0;

  std::vector<CardRect> blurCards_;
  double blurRadius_ = 0;
  bool blurDark_ = false;

  // Between the two halves of a draw: the page is painting into a group.
  bool pageGrouped_ = false;
  unsigned long pageDrawSignals_[2] = {0, 0};

  bool obscured_ = false;
  bool iconified_ = false;
  bool occluded_ = false;
  std::vector<std::function<void(bool)>> occlusionHandlers_;
};

}  // namespace morvi::platform
