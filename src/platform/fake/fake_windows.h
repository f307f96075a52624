#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/fake/fake_web_view.h"
#include "platform/windows.h"

namespace morvi::platform {

// The latest blur a wallpaper window was asked for.
struct BlurRequest {
  std::vector<Rect> rects;
  std::vector<CardRect> cards;  // the same with their corners (0 when set through setBlur)
  double radius = 0;
  bool dark = false;
};

struct FakeWindowRegistry;

class FakeWallpaperWindow : public WallpaperWindow {
 public:
  FakeWallpaperWindow(const Screen& screen, std::shared_ptr<FakeWindowRegistry> registry);
  ~FakeWallpaperWindow() override;

  FakeWebView& webView() override { return view_; }
  Rect frame() const override { return frame_; }
  void setFrame(const Rect& frame) override;
  bool visible() const override { return visible_; }
  void showBehind() override;
  void hide() override;
  void close() override;
  void setBlur(const std::vector<Rect>& rects, double radius, bool dark) override;
  void setCardBlur(const std::vector<CardRect>& cards, double radius, bool dark) override;
  void onOcclusionChanged(std::function<void(bool occluded)> handler) override;
  std::optional<int> pagePictureVersion() const override { return pictureVersion_; }
  // As large as the frame, all of it kPicture (kBlurredPicture when blurred).
  Image picture(double blur) override;
  void onPictureChanged(std::function<void()> handler) override;

  static constexpr uint32_t kPicture = 0x26785a;
  static constexpr uint32_t kBlurredPicture = 0x3c8c6e;

  // The window became wholly covered (true) or visible again (false).
  void setOccluded(bool occluded);
  // The page paints the desktop picture from now on, at this version (none: the window paints it).
  void setPagePictureVersion(std::optional<int> version);

  const Screen& screen() const { return screen_; }
  FakeWebView& view() { return view_; }
  bool closed() const { return closed_; }
  int showBehindCount() const { return showBehindCount_; }
  int hideCount() const { return hideCount_; }
  int setFrameCount() const { return setFrameCount_; }
  int blurCount() const { return blurCount_; }
  const std::optional<BlurRequest>& blur() const { return blur_; }

 private:
  Screen screen_;
  std::shared_ptr<FakeWindowRegistry> registry_;
  FakeWebView view_;
  Rect frame_;
  bool visible_ = false;
  bool closed_ = false;
  int showBehindCount_ = 0;
  int hideCount_ = 0;
  int setFrameCount_ = 0;
  int blurCount_ = 0;
  std::optional<BlurRequest> blur_;
  std::vector<std::function<void(bool)>> occlusionHandlers_;
  std::optional<int> pictureVersion_;
  std::vector<std::function<void()>> pictureHandlers_;
};

// An application window. Closing it, by code or by the user, calls the closed handler once,
// before close() returns; the handler may destroy the window.
class FakeAppWindow : public AppWindow {
 public:
  FakeAppWindow(AppWindowOptions options, std::shared_ptr<FakeWindowRegistry> registry);
  ~FakeAppWindow() override;

  FakeWebView& webView() override { return view_; }
  void present() override;
  void revealPage() override { ++revealCount_; }
  void close() override;
  void toggleZoom() override;
  void startDrag() override { ++dragCount_; }
  void setDark(bool dark) override { dark_ = dark; }
  void setInTaskbar(bool shown) override { inTaskbar_ = shown; }
  void onClosed(std::function<void()> handler) override { closedHandler_ = std::move(handler); }
  void onQuit(std::function<void()> handler) override { quitHandler_ = std::move(handler); }
  void onCloseAsked(std::function<void()> handler) override { closeAskedHandler_ = std::move(handler); }

  // The user closed the window from its frame (or its menu, or Ctrl+W).
  void userClose();
  // The user chose Quit in the window's menu.
  void chooseQuit();
  // Which window this is: 1 for the first made by its FakeWindows, counting up, never reused.
  int number() const { return number_; }

  const AppWindowOptions& options() const { return options_; }
  FakeWebView& view() { return view_; }
  bool closed() const { return closed_; }
  bool zoomed() const { return zoomed_; }
  int presentCount() const { return presentCount_; }
  int revealCount() const { return revealCount_; }
  int zoomCount() const { return zoomCount_; }
  int dragCount() const { return dragCount_; }
  std::optional<bool> dark() const { return dark_; }
  std::optional<bool> inTaskbar() const { return inTaskbar_; }

 private:
  AppWindowOptions options_;
  std::shared_ptr<FakeWindowRegistry> registry_;
  FakeWebView view_;
  bool closed_ = false;
  bool zoomed_ = false;
  int presentCount_ = 0;
  int revealCount_ = 0;
  int zoomCount_ = 0;
  int dragCount_ = 0;
  std::optional<bool> dark_;
  std::optional<bool> inTaskbar_;
  std::function<void()> closedHandler_;
  std::function<void()> quitHandler_;
  std::function<void()> closeAskedHandler_;
  int number_ = 0;
};

// Makes fake windows and keeps track of those still alive, in the order they were made.
class FakeWindows : public Windows {
 public:
  FakeWindows();

  void setSchemeHandler(SchemeHandler handler) override { schemeHandler_ = std::move(handler); }
  std::unique_ptr<WallpaperWindow> createWallpaper(const Screen& screen) override;
  std::unique_ptr<AppWindow> createAppWindow(const AppWindowOptions& options) override;

  // Answers a request of the private scheme as a web view would ask it; a badAddress failure when
  // no handler was set.
  SchemeResponse serve(const std::string& uri) const;
  bool hasSchemeHandler() const { return static_cast<bool>(schemeHandler_); }

  std::vector<FakeWallpaperWindow*> wallpapers() const;
  // The live wallpaper window made for the screen with this number; none when there is none.
  FakeWallpaperWindow* wallpaper(int screenNumber) const;
  // The live application window; none while none is open.
  FakeAppWindow* appWindow() const;
  int wallpapersCreated() const;
  int appWindowsCreated() const;

 private:
  SchemeHandler schemeHandler_;
  std::shared_ptr<FakeWindowRegistry> registry_;
};

}  // namespace morvi::platform
