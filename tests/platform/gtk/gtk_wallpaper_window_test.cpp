#include "platform/gtk/gtk_wallpaper_window.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

#include "platform/gtk/gtk_desktop_picture.h"
#include "platform/gtk/gtk_screens.h"
#include "platform/gtk/gtk_test_support.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/gtk/x11_support.h"
#include "support/test_environment.h"

namespace morvi::platform {
namespace {

constexpr const char* kPage =
    "<!doctype html><style>html, body { margin: 0; background: transparent; }"
    "#card { position: absolute; left: 100px; top: 100px; width: 200px; height: 100px; background: rgb(200, "
    "40, 40); }"
    "</style><div id=card></div>";

struct Pixel {
  int red;
  int green;
  int blue;

  bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& pixel) {
  return out << "rgb(" << pixel.red << ", " << pixel.green << ", " << pixel.blue << ")";
}

Pixel pixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  const unsigned char* pixel = row + x * 4;
  return Pixel{pixel[2], pixel[1], pixel[0]};
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class GtkWallpaperWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
    const auto root = test::makeTempFolder("wallpaper");
    test::writeText(root / "index.html", kPage);
    defaults_ = std::make_unique<Defaults>(root / "defaults.json");
    windows_ = std::make_unique<GtkWindows>(*defaults_, nullptr);
    windows_->setSchemeHandler(test::folderHandler(root));
  }

  // A wallpaper window on `frame` showing the test page, on screen and painted.
  std::unique_ptr<GtkWallpaperWindow> showWallpaper(const Rect& frame) {
    Screen screen;
    screen.frame = frame;
    screen.workArea = frame;
    auto window = windows_->createWallpaper(screen);
    auto* wallpaper = static_cast<GtkWallpaperWindow*>(window.release());
    std::unique_ptr<GtkWallpaperWindow> owned(wallpaper);
    EXPECT_TRUE(test::loadAndWait(wallpaper->webView().view(), [&] {
      wallpaper->webView().load("morvi://app/index.html?mode=wallpaper");
    }));
    wallpaper->showBehind();
    EXPECT_TRUE(test::runUntil([&] {
      return gtk_widget_get_mapped(wallpaper->widget()) &&
             test::rootGeometry(test::xid(wallpaper->widget())) == frame;
    })) << "the window never covered its frame";
    // Two animation frames: the page has painted what it laid out.
    test::callScript(wallpaper->webView().view(),
                     "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
    return owned;
  }

  std::unique_ptr<Defaults> defaults_;
  std::unique_ptr<GtkWindows> windows_;
};

TEST_F(GtkWallpaperWindowTest, SitsOnTheDesktopAndCoversItsMonitor) {
  const Screen screen = GtkScreens().list().at(0);
  auto window = showWallpaper(screen.frame);
  const unsigned long id = test::xid(window->widget());

  EXPECT_TRUE(window->visible());
  EXPECT_EQ(window->frame(), screen.frame);
  EXPECT_EQ(test::atomNames(id, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DESKTOP"});
  const auto state = test::atomNames(id, "_NET_WM_STATE");
  for (const char* flag : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                           "_NET_WM_STATE_SKIP_PAGER"}) {
    EXPECT_TRUE(contains(state, flag)) << flag;
  }
  EXPECT_EQ(test::inputShapeRectangles(id), 0) << "clicks must pass through";

  window->hide();
  EXPECT_FALSE(window->visible());
  window->showBehind();
  EXPECT_TRUE(window->visible());

  // A new frame (the monitor changed resolution) moves and resizes the window.
  const Rect smaller{0, 0, 800, 600};
  window->setFrame(smaller);
  EXPECT_TRUE(test::runUntil([&] { return test::rootGeometry(id) == smaller; }));

  window->close();
  EXPECT_FALSE(window->visible());
  EXPECT_EQ(window->widget(), nullptr);
}

TEST_F(GtkWallpaperWindowTest, PaintsTheDesktopPictureAndBlursUnderCards) {
  const Rect frame{0, 0, 640, 400};
  auto window = showWallpaper(frame);
  cairo_surface_t* desktop = DesktopPicture::render(frame, 640, 400);
  cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 400);
  const auto paint = [&] {
    cairo_t* cr = cairo_create(shot);
    gtk_widget_draw(window->widget(), cr);
    cairo_destroy(cr);
  };

  // Xvfb has no compositor: the window paints the desktop picture (or its dark stand-in) itself,
  // and the transparent page shows it around the card.
  paint();
  const Pixel picture = pixelAt(desktop, 20, 20);
  EXPECT_NE(picture, (Pixel{0, 0, 0}));
  EXPECT_EQ(pixelAt(shot, 20, 20), picture);
  EXPECT_EQ(pixelAt(shot, 150, 150), (Pixel{200, 40, 40}));

  // Under a blurred card area the light veil brightens the picture; elsewhere nothing changes.
  window->setCardBlur({CardRect{Rect{300, 250, 200, 100}, 16}}, 20, false);
  paint();
  const Pixel blurred = pixelAt(shot, 400, 300);
  EXPECT_GT(blurred.red + blurred.green + blurred.blue, picture.red + picture.green + picture.blue);
  EXPECT_EQ(pixelAt(shot, 20, 20), picture);
  // The rounded corner leaves the very corner of the card area unblurred.
  EXPECT_EQ(pixelAt(shot, 300, 250), pixelAt(desktop, 300, 250));
  cairo_surface_write_to_png(shot, (test::artifactFolder() / "wallpaper-blur.png").c_str());

  // The dark look veils it darker.
  window->setCardBlur({CardRect{Rect{300, 250, 200, 100}, 16}}, 20, true);
  paint();
  const Pixel dark = pixelAt(shot, 400, 300);
  EXPECT_LT(dark.red + dark.green + dark.blue, blurred.red + blurred.green + blurred.blue);

  // No strength, or no cards: no blur.
  for (const auto& [cards, radius] :
       {std::pair{std::vector<CardRect>{CardRect{Rect{300, 250, 200, 100}, 16}}, 0.0},
        std::pair{std::vector<CardRect>{}, 20.0}}) {
    window->setCardBlur({CardRect{Rect{300, 250, 200, 100}, 16}}, 20, false);
    window->setCardBlur(cards, radius, false);
    paint();
    EXPECT_EQ(pixelAt(shot, 400, 300), pixelAt(desktop, 400, 300));
  }

  cairo_surface_destroy(shot);
  cairo_surface_destroy(desktop);
}

}  // namespace
}  // namespace morvi::platform
