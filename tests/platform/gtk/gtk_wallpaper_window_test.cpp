#include "platform/gtk/gtk_wallpaper_window.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/png_image.h"
#include "platform/gtk/gtk_blur.h"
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

// The picture as the PNG file a page gets, read back by GdkPixbuf.
GdkPixbuf* decodedPng(const Image& image) {
  const std::string bytes = PngImage::encode(image);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GdkPixbuf* decoded = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    decoded = gdk_pixbuf_loader_get_pixbuf(loader);
    if (decoded) g_object_ref(decoded);
  }
  g_object_unref(loader);
  return decoded;
}

Pixel pixelAt(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* pixel = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                        x * gdk_pixbuf_get_n_channels(pixbuf);
  return Pixel{pixel[0], pixel[1], pixel[2]};
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(PngImageTest, ReadsBackPixelForPixel) {
  // Every channel and place has a value of its own; a channel smaller than its left neighbour's
  // wraps around in the filtered row, and the unused top byte is left out.
  const Image image{3, 2, {0xff102030, 0x405060, 0x302010, 0xa0b0c0, 0x0d0e0f, 0x01ffff03}};
  GdkPixbuf* decoded = decodedPng(image);
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(decoded), 3);
  ASSERT_EQ(gdk_pixbuf_get_height(decoded), 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint32_t pixel = image.pixels[static_cast<size_t>(y * 3 + x)];
      const Pixel expected{static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                           static_cast<int>(pixel & 0xff)};
      EXPECT_EQ(pixelAt(decoded, x, y), expected) << x << "," << y;
    }
  }
  g_object_unref(decoded);

  // Nothing to show: no file.
  EXPECT_TRUE(PngImage::encode(Image{}).empty());
  EXPECT_TRUE(PngImage::encode(Image{2, 2, {1, 2, 3}}).empty());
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

  // A wallpaper window on `frame` showing the test page, on screen and painted; the window paints
  // the picture and blur under the page unless the page paints them.
  std::unique_ptr<GtkWallpaperWindow> showWallpaper(const Rect& frame, bool pagePaintsPicture = false) {
    Screen screen;
    screen.frame = frame;
    screen.workArea = frame;
    auto owned = std::make_unique<GtkWallpaperWindow>(windows_->context(), screen, pagePaintsPicture);
    auto* wallpaper = owned.get();
    // A window paints under a page only where WebKit composites it, whatever this machine's GL.
    if (!pagePaintsPicture) {
      webkit_settings_set_hardware_acceleration_policy(
          webkit_web_view_get_settings(wallpaper->webView().view()),
          WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    }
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

// WebKit throws away its copy of the last frame of a page whose window is not active, and then
// repaints the whole page at its next change, however small: a wallpaper would repaint its whole
// screen every minute. The window counts as active for its view, shown again or not, and still
// never takes the keyboard focus: neither the view nor its page has it.
TEST_F(GtkWallpaperWindowTest, CountsAsActiveForItsPageWithoutTakingTheFocus) {
  auto window = showWallpaper(Rect{0, 0, 640, 400}, true);
  GtkWindow* gtkWindow = GTK_WINDOW(window->widget());
  const unsigned long id = test::xid(window->widget());

  EXPECT_TRUE(gtk_window_is_active(gtkWindow));
  EXPECT_FALSE(gtk_window_get_accept_focus(gtkWindow));
  EXPECT_NE(test::inputFocus(), id);
  EXPECT_FALSE(gtk_widget_has_focus(GTK_WIDGET(window->webView().view())));
  EXPECT_EQ(test::callScript(window->webView().view(), "return document.hasFocus();").json, "false");

  window->hide();
  window->showBehind();
  ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(window->widget()); }));
  EXPECT_TRUE(gtk_window_is_active(gtkWindow));
  EXPECT_NE(test::inputFocus(), id);
}

// A new wallpaper window is mapped and its page drawing, yet nothing of it shows on screen until the
// page has reported its cards: on a busy machine WebKit hands over the page's frame long after the
// window maps, and the screen would show the window's black ground meanwhile. The page is not told
// that its window is out of sight, or it would stop drawing.
TEST_F(GtkWallpaperWindowTest, StaysOutOfSightUntilItsPageReportsItsCards) {
  for (const bool pagePaintsPicture : {false, true}) {
    auto window = showWallpaper(Rect{0, 0, 640, 400}, pagePaintsPicture);
    const auto id = test::xid(window->widget());
    EXPECT_EQ(test::boundingShapeRectangles(id), 0) << "out of sight";
    EXPECT_EQ(test::callScript(window->webView().view(), "return document.visibilityState;").json, "\"visible\"");

    window->setCardBlur({CardRect{Rect{100, 100, 200, 100}, 12}}, 20, false);
    EXPECT_TRUE(test::runUntil([&] { return test::boundingShapeRectangles(id) > 0; }))
        << (pagePaintsPicture ? "a page painting the picture" : "a see-through page");
    window->close();
  }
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
  // and the transparent page shows it around the card once the page has reported it.
  // The page's first frame after its switch to compositing can come some frames later on a busy machine.
  window->setCardBlur({CardRect{Rect{100, 100, 200, 100}, 0}}, 0, false);
  EXPECT_TRUE(test::runUntil([&] {
    paint();
    return pixelAt(shot, 150, 150) == (Pixel{200, 40, 40});
  })) << "the page's box never showed";
  const Pixel picture = pixelAt(desktop, 20, 20);
  EXPECT_NE(picture, (Pixel{0, 0, 0}));
  EXPECT_EQ(pixelAt(shot, 20, 20), picture);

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

TEST_F(GtkWallpaperWindowTest, HandsAPageThatPaintsThePictureTheSamePicture) {
  const Rect frame{0, 0, 640, 400};
  auto window = showWallpaper(frame, true);
  int changes = 0;
  window->onPictureChanged([&changes] { ++changes; });
  const auto version = window->pagePictureVersion();
  ASSERT_TRUE(version.has_value());

  cairo_surface_t* desktop = DesktopPicture::render(frame, 640, 400);

  // The picture and its blurred copy reach the page as PNG files: the whole window's picture, and
  // the blur at the size it is drawn from, stretched over the window.
  GdkPixbuf* sharp = decodedPng(window->picture(0));
  ASSERT_NE(sharp, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(sharp), 640);
  EXPECT_EQ(gdk_pixbuf_get_height(sharp), 400);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 0}, std::pair{320, 200}, std::pair{0, 399}}) {
    EXPECT_EQ(pixelAt(sharp, x, y), pixelAt(desktop, x, y)) << x << "," << y;
  }
  g_object_unref(sharp);

  cairo_surface_t* expectedBlur = blurPicture(desktop, 20);
  GdkPixbuf* blurred = decodedPng(window->picture(20));
  ASSERT_NE(blurred, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(blurred), cairo_image_surface_get_width(expectedBlur));
  EXPECT_EQ(gdk_pixbuf_get_height(blurred), cairo_image_surface_get_height(expectedBlur));
  EXPECT_EQ(pixelAt(blurred, 40, 30), pixelAt(expectedBlur, 40, 30));
  g_object_unref(blurred);
  cairo_surface_destroy(expectedBlur);
  cairo_surface_destroy(desktop);
  EXPECT_EQ(changes, 0) << "the same picture keeps its version";

  // A new size is a new picture: a new version, told to the page.
  window->setFrame(Rect{0, 0, 320, 200});
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(window->pagePictureVersion().has_value());
  EXPECT_NE(*window->pagePictureVersion(), *version);
  const Image smaller = window->picture(0);
  EXPECT_EQ(smaller.width, 320);
  EXPECT_EQ(smaller.height, 200);

  // A window under a see-through page paints the pictures itself and gives the page none.
  EXPECT_FALSE(showWallpaper(frame, false)->pagePictureVersion().has_value());
}

}  // namespace
}  // namespace morvi::platform
