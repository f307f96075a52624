#include "platform/fake/fake_windows.h"

#include <algorithm>
#include <utility>

namespace morvi::platform {

struct FakeWindowRegistry {
  std::vector<FakeWallpaperWindow*> wallpapers;
  std::vector<FakeAppWindow*> appWindows;
  int wallpapersCreated = 0;
  int appWindowsCreated = 0;
};

namespace {

template <typename T>
void forget(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

FakeWallpaperWindow::FakeWallpaperWindow(const Screen& screen, std::shared_ptr<FakeWindowRegistry> registry)
    : screen_(screen), registry_(std::move(registry)), frame_(screen.frame) {
  registry_->wallpapers.push_back(this);
  ++registry_->wallpapersCreated;
}

FakeWallpaperWindow::~FakeWallpaperWindow() {
  forget(registry_->wallpapers, this);
}

void FakeWallpaperWindow::setFrame(const Rect& frame) {
  frame_ = frame;
  ++setFrameCount_;
}

void FakeWallpaperWindow::showBehind() {
  if (closed_) return;
  visible_ = true;
  ++showBehindCount_;
}

void FakeWallpaperWindow::hide() {
  visible_ = false;
  ++hideCount_;
}

void FakeWallpaperWindow::close() {
  visible_ = false;
  closed_ = true;
}

void FakeWallpaperWindow::setBlur(const std::vector<Rect>& rects, double radius, bool dark) {
  std::vector<CardRect> cards;
  for (const Rect& rect : rects) cards.push_back(CardRect{rect, 0});
  setCardBlur(cards, radius, dark);
}

void FakeWallpaperWindow::setCardBlur(const std::vector<CardRect>& cards, double radius, bool dark) {
  std::vector<Rect> rects;
  for (const CardRect& card : cards) rects.push_back(card.rect);
  blur_ = BlurRequest{rects, cards, radius, dark};
  ++blurCount_;
}

void FakeWallpaperWindow::onOcclusionChanged(std::function<void(bool occluded)> handler) {
  occlusionHandlers_.push_back(std::move(handler));
}

void FakeWallpaperWindow::setOccluded(bool occluded) {
  const auto handlers = occlusionHandlers_;
  for (const auto& handler : handlers) handler(occluded);
}

Image FakeWallpaperWindow::picture(double blur) {
  Image image;
  image.width = static_cast<int>(frame_.width);
  image.height = static_cast<int>(frame_.height);
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, blur > 0 ? kBlurredPicture : kPicture);
  return image;
}

void FakeWallpaperWindow::onPictureChanged(std::function<void()> handler) {
  pictureHandlers_.push_back(std::move(handler));
}

void FakeWallpaperWindow::setPagePictureVersion(std::optional<int> version) {
  pictureVersion_ = version;
  const auto handlers = pictureHandlers_;
  for (const auto& handler : handlers) handler();
}

FakeAppWindow::FakeAppWindow(AppWindowOptions options, std::shared_ptr<FakeWindowRegistry> registry)
    : options_(std::move(options)), registry_(std::move(registry)) {
  registry_->appWindows.push_back(this);
  number_ = ++registry_->appWindowsCreated;
}

FakeAppWindow::~FakeAppWindow() {
  forget(registry_->appWindows, this);
}

void FakeAppWindow::present() {
  if (!closed_) ++presentCount_;
}

void FakeAppWindow::close() {
  if (closed_) return;
  closed_ = true;
  // Taken out first: the handler may destroy this window.
  auto handler = std::move(closedHandler_);
  closedHandler_ = nullptr;
  if (handler) handler();
}

void FakeAppWindow::userClose() {
  if (closed_) return;
  if (closeAskedHandler_) {
    closeAskedHandler_();
  } else {
    close();
  }
}

void FakeAppWindow::chooseQuit() {
  if (quitHandler_ && !closed_) quitHandler_();
}

void FakeAppWindow::toggleZoom() {
  zoomed_ = !zoomed_;
  ++zoomCount_;
}

FakeWindows::FakeWindows() : registry_(std::make_shared<FakeWindowRegistry>()) {}

std::unique_ptr<WallpaperWindow> FakeWindows::createWallpaper(const Screen& screen) {
  return std::make_unique<FakeWallpaperWindow>(screen, registry_);
}

std::unique_ptr<AppWindow> FakeWindows::createAppWindow(const AppWindowOptions& options) {
  return std::make_unique<FakeAppWindow>(options, registry_);
}

SchemeResponse FakeWindows::serve(const std::string& uri) const {
  if (!schemeHandler_) return SchemeResponse{SchemeResponse::Failure::badAddress};
  return schemeHandler_(uri);
}

std::vector<FakeWallpaperWindow*> FakeWindows::wallpapers() const {
  return registry_->wallpapers;
}

FakeWallpaperWindow* FakeWindows::wallpaper(int screenNumber) const {
  for (auto* window : registry_->wallpapers) {
    if (window->screen().number == screenNumber) return window;
  }
  return nullptr;
}

FakeAppWindow* FakeWindows::appWindow() const {
  for (auto* window : registry_->appWindows) {
    if (!window->closed()) return window;
  }
  return nullptr;
}

int FakeWindows::wallpapersCreated() const {
  return registry_->wallpapersCreated;
}

int FakeWindows::appWindowsCreated() const {
  return registry_->appWindowsCreated;
}

}  // namespace morvi::platform
