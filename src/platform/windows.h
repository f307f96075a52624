#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/screens.h"
#include "platform/web_view.h"

namespace morvi::platform {

// A card of a wallpaper page: its rectangle in window coordinates and the radius of its corners.
struct CardRect {
  Rect rect;
  double cornerRadius = 0;

  bool operator==(const CardRect&) const = default;
};

// A borderless window at desktop level on one monitor, holding one web view: below every ordinary
// window, on every workspace, outside the taskbar, never focused, clicks pass through.
class WallpaperWindow {
 public:
  virtual ~WallpaperWindow() = default;

  virtual WebView& webView() = 0;
  virtual Rect frame() const = 0;
  virtual void setFrame(const Rect& frame) = 0;
  virtual bool visible() const = 0;
  // Shows the window behind every other window of its level.
  virtual void showBehind() = 0;
  virtual void hide() = 0;
  virtual void close() = 0;
  // A blurred copy of the desktop picture under these rectangles (window coordinates); an empty
  // list removes it.
  virtual void setBlur(const std::vector<Rect>& rects, double radius, bool dark) = 0;
  // The same with rounded corners; a backend that cannot round them blurs whole rectangles.
  virtual void setCardBlur(const std::vector<CardRect>& cards, double radius, bool dark) {
    std::vector<Rect> rects;
    rects.reserve(cards.size());
    for (const auto& card : cards) rects.push_back(card.rect);
    setBlur(rects, radius, dark);
  }
  // Whether none of the window can be seen (covered, or its monitor off). Called on changes.
  virtual void onOcclusionChanged(std::function<void(bool occluded)> handler) = 0;

  // Where the page must paint the desktop picture itself (and the blurred picture under its
  // cards), the version of the picture it should show, changed whenever the picture does; none
  // where the window paints them under a see-through page. A page drawn without compositing
  // needs this: each of its updates is laid over the pixels of the last, so only an opaque page
  // leaves nothing of an earlier frame behind.
  virtual std::optional<int> pagePictureVersion() const = 0;
  // The desktop picture under the window, blurred by about `blur` pixels when that is above zero.
  virtual Image picture(double blur) = 0;
  // Called when pagePictureVersion() changed.
  virtual void onPictureChanged(std::function<void()> handler) = 0;
};

// The ordinary application window with its web view.
class AppWindow {
 public:
  virtual ~AppWindow() = default;

  virtual WebView& webView() = 0;
  // Brings the window to the front and gives it the focus. A new window stays out of sight, though
  // its page draws, until revealPage().
  virtual void present() = 0;
  // The page has drawn its first frame, or has had long enough: the window comes into sight.
  virtual void revealPage() = 0;
  virtual void close() = 0;
  // Maximises, or restores when maximised.
  virtual void toggleZoom() = 0;
  // Moves the window with the pointer, from the button press now in progress.
  virtual void startDrag() = 0;
  virtual void setDark(bool dark) = 0;
  // Whether the window has a taskbar entry (and a place in the window switcher).
  virtual void setInTaskbar(bool shown) = 0;
  // Called once when the user closes the window; the window is gone afterwards.
  virtual void onClosed(std::function<void()> handler) = 0;
  // Called, in place of closing, when the user asks to close the window (its close button, its
  // menu, Ctrl+W): the window stays until close(). Without a handler the window closes at once.
  virtual void onCloseAsked(std::function<void()> handler) = 0;
  // Called when the user chooses Quit in the window's own menu (or presses its key).
  virtual void onQuit(std::function<void()> handler) = 0;
};

struct AppWindowOptions {
  std::string title = "Morvilane";
  int width = 1240;
  int height = 800;
  int minWidth = 1000;
  int minHeight = 640;
  // The key under which the window's size and place are kept between runs.
  std::string frameName = "MorvilaneMain";
};

class Windows {
 public:
  virtual ~Windows() = default;

  // Serves the private scheme "morvi" to every web view made afterwards. Called once, first.
  virtual void setSchemeHandler(SchemeHandler handler) = 0;
  virtual std::unique_ptr<WallpaperWindow> createWallpaper(const Screen& screen) = 0;
  virtual std::unique_ptr<AppWindow> createAppWindow(const AppWindowOptions& options) = 0;
};

}  // namespace morvi::platform
