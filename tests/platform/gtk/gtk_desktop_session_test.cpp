// The wallpaper window in a desktop session of its own: a private X server, with openbox where a
// test needs a window manager, so that nothing else on the shared test display sees a window
// manager come and go, or covers what the screen shows.

#include <cairo.h>
#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/support/crypto.h"
#include "platform/gtk/gtk_desktop_picture.h"
#include "platform/gtk/gtk_screens.h"
#include "platform/gtk/gtk_test_support.h"
#include "platform/gtk/gtk_wallpaper_window.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/gtk/x11_support.h"
#include "support/test_environment.h"

namespace morvi::platform {
namespace {

constexpr const char* kChildFlag = "MORVI_DESKTOP_SESSION_CHILD";

// Runs this test again in a child process under its own Xvfb; true when it passed there.
void runInPrivateSession() {
  gchar* openbox = g_find_program_in_path("openbox");
  gchar* xvfbRun = g_find_program_in_path("xvfb-run");
  const bool available = openbox && xvfbRun;
  g_free(openbox);
  if (!available) {
    g_free(xvfbRun);
    GTEST_SKIP() << "openbox and xvfb-run are needed (scripts/install-deps installs them)";
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<const char*> argv = {xvfbRun,      "-a",           "-s",   "-screen 0 1280x800x24 -noreset",
                                   self.c_str(), filter.c_str(), nullptr};

  gchar** environment = g_get_environ();
  for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "DISPLAY", "XAUTHORITY"}) {
    environment = g_environ_unsetenv(environment, name);
  }
  environment = g_environ_setenv(environment, kChildFlag, "1", TRUE);

  gchar* output = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), environment, G_SPAWN_STDERR_TO_DEV_NULL,
                   nullptr, nullptr, &output, nullptr, &status, &error);
  g_strfreev(environment);
  g_free(xvfbRun);
  ASSERT_TRUE(ran) << (error ? error->message : "");
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
  EXPECT_TRUE(output && g_strrstr(output, "[  PASSED  ] 1 test")) << output;
  g_free(output);
}

bool near(unsigned colour, unsigned expected, int tolerance) {
  for (const int shift : {16, 8, 0}) {
    const int difference = static_cast<int>((colour >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(difference) > tolerance) return false;
  }
  return true;
}

unsigned colourAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return *reinterpret_cast<const uint32_t*>(row + x * 4) & 0xFFFFFF;
}

void runFor(double seconds) {
  const gint64 until = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  test::runUntil([until] { return g_get_monotonic_time() >= until; }, seconds + 1);
}

// The page's own ground where it has drawn nothing else, as WebKit may show it before its cards.
constexpr unsigned kPageGround = 0x1e1e20;
constexpr unsigned kCardColour = 0xc82828;

// Points over the area, every few pixels, in root window coordinates.
std::vector<std::pair<int, int>> gridOver(const Rect& area) {
  std::vector<std::pair<int, int>> points;
  for (int y = 10; y < static_cast<int>(area.height); y += 23) {
    for (int x = 10; x < static_cast<int>(area.width); x += 23) {
      points.emplace_back(static_cast<int>(area.x) + x, static_cast<int>(area.y) + y);
    }
  }
  return points;
}

class GtkDesktopSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    child_ = std::getenv(kChildFlag) != nullptr;
    if (!child_) return;
    ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
    test::watchRootProperties();
  }

  void TearDown() override {
    if (windowManager_ != 0) {
      kill(windowManager_, SIGTERM);
      g_spawn_close_pid(windowManager_);
    }
  }

  void startWindowManager() {
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    ASSERT_TRUE(
        g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, &windowManager_, nullptr));
    ASSERT_TRUE(test::runUntil([] { return !test::rootWindowList("_NET_SUPPORTING_WM_CHECK").empty(); }))
        << "openbox never took the display";
  }

  // A wallpaper window on the first screen over a desktop picture, showing `page`, loaded but not
  // yet shown; the window paints the picture under the page unless the page paints it.
  std::unique_ptr<GtkWallpaperWindow> loadWallpaper(const std::string& page, bool pagePaintsPicture,
                                                    unsigned revealFallbackMs) {
    test::setRootPixmap(0x2a6fdb, 0xf2a541);
    folder_ = test::makeTempFolder("session");
    test::writeText(folder_ / "index.html", page);
    defaults_ = std::make_unique<Defaults>(folder_ / "defaults.json");
    windows_ = std::make_unique<GtkWindows>(*defaults_, nullptr);
    windows_->setSchemeHandler(test::folderHandler(folder_));
    screen_ = GtkScreens().list().at(0);
    auto wallpaper = std::make_unique<GtkWallpaperWindow>(windows_->context(), screen_, pagePaintsPicture,
                                                          revealFallbackMs);
    if (!pagePaintsPicture) {
      webkit_settings_set_hardware_acceleration_policy(
          webkit_web_view_get_settings(wallpaper->webView().view()), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    }
    EXPECT_TRUE(test::loadAndWait(wallpaper->webView().view(), [&] {
      wallpaper->webView().load("morvi://app/index.html?mode=wallpaper");
    }));
    return wallpaper;
  }

  // Every recorded frame shows the desktop picture at every point, or, where `also` accepts the
  // point, what it accepts there.
  void expectPictureOnly(test::ScreenRecorder& screen, const std::function<bool(int, int, unsigned)>& also) {
    cairo_surface_t* picture =
        DesktopPicture::render(screen_.frame, static_cast<int>(screen_.frame.width), static_cast<int>(screen_.frame.height));
    const auto& points = screen.points();
    const auto& frames = screen.stop();
    for (size_t number = 0; number < frames.size(); ++number) {
      const auto& frame = frames[number];
      size_t wrong = 0;
      std::string example;
      for (size_t i = 0; i < points.size(); ++i) {
        const auto [x, y] = points[i];
        if (near(frame[i], colourAt(picture, x, y), 6) || (also && also(x, y, frame[i]))) continue;
        if (wrong++ == 0) example = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(frame[i]);
      }
      EXPECT_EQ(wrong, 0u) << "frame " << number << " of " << frames.size() << " shows neither the desktop "
                           << "picture nor the page at " << wrong << " of " << points.size() << " points, e.g. "
                           << example;
    }
    cairo_surface_destroy(picture);
  }

  bool child_ = false;
  GPid windowManager_ = 0;
  std::filesystem::path folder_;
  std::unique_ptr<Defaults> defaults_;
  std::unique_ptr<GtkWindows> windows_;
  Screen screen_;
};

// A page that reports its cards only after the window's wait for them, as on a machine busy at
// login: the window comes into sight all the same, with the desktop picture over the page, never
// with the view's own ground (black before WebKit's first frame, or the page's dark fill); the page
// shows once it reports.
TEST_F(GtkDesktopSessionTest, WallpaperShowsThePictureWhileItsPageIsLateWithItsCards) {
  if (!child_) return runInPrivateSession();
  for (const bool pagePaintsPicture : {false, true}) {
    auto wallpaper = loadWallpaper("<!doctype html><style>html { background: rgb(30, 30, 32); }</style>",
                                   pagePaintsPicture, 300);
    test::ScreenRecorder screen(gridOver(screen_.frame));
    wallpaper->showBehind();
    const auto id = test::xid(wallpaper->widget());
    EXPECT_TRUE(test::runUntil([&] { return test::boundingShapeRectangles(id) > 0; }))
        << "the window never came into sight";
    // Long enough for WebKit to hand over the page's frames.
    test::callScript(wallpaper->webView().view(),
                     "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
    runFor(0.5);
    expectPictureOnly(screen, nullptr);

    wallpaper->setCardBlur({}, 0, false);
    const int middleX = static_cast<int>(screen_.frame.x + screen_.frame.width / 2);
    const int middleY = static_cast<int>(screen_.frame.y + screen_.frame.height / 2);
    EXPECT_TRUE(test::runUntil([&] { return near(test::screenColours({{middleX, middleY}})[0], kPageGround, 2); }))
        << (pagePaintsPicture ? "a page painting the picture" : "a see-through page") << " never showed";
  }
}

// WebKit can hand the view the frame with a see-through page's cards well after the page reported
// them: the window comes into sight only once its view shows them, and never shows the blurred
// and veiled picture it lays under the cards without the cards over it.
TEST_F(GtkDesktopSessionTest, WallpaperComesIntoSightOnceItsViewShowsTheReportedCards) {
  if (!child_) return runInPrivateSession();
  auto wallpaper = loadWallpaper(
      "<!doctype html><style>html, body { margin: 0; background: transparent; }</style>", false, 30000);
  test::ScreenRecorder screen(gridOver(screen_.frame));
  wallpaper->showBehind();
  const auto id = test::xid(wallpaper->widget());
  const Rect card{100, 100, 200, 100};
  // Meanwhile the window draws its view only when WebKit hands it a frame: a draw of the view's
  // pixels for a check brings none, and checking again after each would spin on a busy machine.
  int viewDraws = 0;
  const gulong counting = g_signal_connect(wallpaper->webView().view(), "draw",
                                           G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
                                             ++*static_cast<int*>(count);
                                             return FALSE;
                                           }),
                                           &viewDraws);
  wallpaper->setCardBlur({CardRect{card, 12}}, 20, false);
  runFor(0.8);
  g_signal_handler_disconnect(wallpaper->webView().view(), counting);
  EXPECT_EQ(test::boundingShapeRectangles(id), 0) << "in sight before its view shows the cards";
  EXPECT_LT(viewDraws, 50) << "the view drawn over and over while its page draws nothing";

  test::callScript(wallpaper->webView().view(),
                   "document.body.insertAdjacentHTML('beforeend', '<div style=\"position: absolute; left: 100px; "
                   "top: 100px; width: 200px; height: 100px; background: rgb(200, 40, 40)\"></div>');");
  const int cardX = static_cast<int>(screen_.frame.x + card.x + card.width / 2);
  const int cardY = static_cast<int>(screen_.frame.y + card.y + card.height / 2);
  EXPECT_TRUE(test::runUntil([&] { return near(test::screenColours({{cardX, cardY}})[0], kCardColour, 2); }))
      << "the card never showed";
  runFor(0.3);
  // Inside the card, the card itself; its rounded corners and edges show the blur as they should.
  const auto insideCard = [&](int x, int y, unsigned colour) {
    return x >= screen_.frame.x + card.x + 12 && x < screen_.frame.x + card.x + card.width - 12 &&
           y >= screen_.frame.y + card.y + 12 && y < screen_.frame.y + card.y + card.height - 12 &&
           near(colour, kCardColour, 2);
  };
  const auto nearCard = [&](int x, int y) {
    return x >= screen_.frame.x + card.x - 2 && x < screen_.frame.x + card.x + card.width + 2 &&
           y >= screen_.frame.y + card.y - 2 && y < screen_.frame.y + card.y + card.height + 2 &&
           !(x >= screen_.frame.x + card.x + 12 && x < screen_.frame.x + card.x + card.width - 12 &&
             y >= screen_.frame.y + card.y + 12 && y < screen_.frame.y + card.y + card.height - 12);
  };
  expectPictureOnly(screen, [&](int x, int y, unsigned colour) { return insideCard(x, y, colour) || nearCard(x, y); });
}

TEST_F(GtkDesktopSessionTest, WallpaperStaysBelowOrdinaryWindows) {
  if (!child_) return runInPrivateSession();
  ASSERT_NO_FATAL_FAILURE(startWindowManager());
  test::setRootPixmap(0x2a6fdb, 0xf2a541);

  const auto root = test::makeTempFolder("session");
  test::writeText(
      root / "index.html",
      "<!doctype html><style>html, body { margin: 0; background: transparent; }"
      "#card { position: absolute; left: 80px; top: 80px; width: 360px; height: 220px;"
      " border-radius: 12px; background: rgba(255, 255, 255, 0.35); font: 32px sans-serif; padding: 24px;"
      " box-sizing: border-box; }</style><div id=card>MRR $12,480</div>");
  Defaults defaults(root / "defaults.json");
  GtkWindows windows(defaults, nullptr);
  windows.setSchemeHandler(test::folderHandler(root));

  const Screen screen = GtkScreens().list().at(0);
  std::unique_ptr<GtkWallpaperWindow> wallpaper(
      static_cast<GtkWallpaperWindow*>(windows.createWallpaper(screen).release()));
  ASSERT_TRUE(test::loadAndWait(wallpaper->webView().view(),
                                [&] { wallpaper->webView().load("morvi://app/index.html?mode=wallpaper"); }));
  wallpaper->setCardBlur({CardRect{Rect{80, 80, 360, 220}, 12}}, 24, false);

  GtkWidget* ordinary = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ordinary), "Ordinary");
  gtk_window_set_default_size(GTK_WINDOW(ordinary), 400, 300);
  gtk_window_move(GTK_WINDOW(ordinary), 600, 300);
  gtk_widget_show_all(ordinary);
  // The wallpaper is shown after the ordinary window and must still end up beneath it.
  wallpaper->showBehind();

  const auto stacking = [&] { return test::rootWindowList("_NET_CLIENT_LIST_STACKING"); };
  const auto indexOf = [&](const std::vector<unsigned long>& list, GtkWidget* widget) {
    return std::find(list.begin(), list.end(), test::xid(widget)) - list.begin();
  };
  ASSERT_TRUE(test::runUntil([&] {
    const auto list = stacking();
    return gtk_widget_get_mapped(wallpaper->widget()) && gtk_widget_get_mapped(ordinary) &&
           indexOf(list, wallpaper->widget()) < static_cast<long>(list.size()) &&
           indexOf(list, ordinary) < static_cast<long>(list.size());
  })) << "openbox never listed both windows";
  const auto list = stacking();
  EXPECT_LT(indexOf(list, wallpaper->widget()), indexOf(list, ordinary)) << "bottom to top";
  EXPECT_TRUE(test::runUntil([&] {
    return test::rootGeometry(test::xid(wallpaper->widget())) == screen.frame;
  })) << "the wallpaper covers its monitor under the window manager too";

  test::callScript(wallpaper->webView().view(),
                   "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
  test::runPending();
  GdkWindow* desktop = gdk_get_default_root_window();
  if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(desktop, 0, 0, gdk_window_get_width(desktop),
                                                   gdk_window_get_height(desktop))) {
    gdk_pixbuf_save(shot, (test::artifactFolder() / "desktop-openbox.png").c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
  }
  gtk_widget_destroy(ordinary);
}

TEST_F(GtkDesktopSessionTest, WallpaperKnowsWhenItCannotBeSeen) {
  if (!child_) return runInPrivateSession();
  ASSERT_NO_FATAL_FAILURE(startWindowManager());
  const auto root = test::makeTempFolder("session");
  test::writeText(root / "index.html", "<!doctype html><title>wallpaper</title>");
  Defaults defaults(root / "defaults.json");
  GtkWindows windows(defaults, nullptr);
  windows.setSchemeHandler(test::folderHandler(root));

  const Screen screen = GtkScreens().list().at(0);
  std::unique_ptr<GtkWallpaperWindow> wallpaper(
      static_cast<GtkWallpaperWindow*>(windows.createWallpaper(screen).release()));
  std::vector<bool> occlusion;
  wallpaper->onOcclusionChanged([&](bool occluded) { occlusion.push_back(occluded); });
  wallpaper->showBehind();
  // As every wallpaper page does once it has drawn: it reports its cards, here none, and the
  // window comes into sight.
  wallpaper->setCardBlur({}, 0, false);
  ASSERT_TRUE(test::runUntil([&] {
    return gtk_widget_get_mapped(wallpaper->widget()) && test::boundingShapeRectangles(test::xid(wallpaper->widget())) > 0;
  }));
  test::runPending();
  EXPECT_TRUE(occlusion.empty());

  // An ordinary window over the whole screen covers it; closing that window uncovers it.
  GtkWidget* cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_fullscreen(GTK_WINDOW(cover));
  gtk_widget_show_all(cover);
  ASSERT_TRUE(test::runUntil([&] { return occlusion.size() == 1; }));
  gtk_widget_destroy(cover);
  ASSERT_TRUE(test::runUntil([&] { return occlusion.size() == 2; }));

  // Hidden counts as not seen.
  wallpaper->hide();
  ASSERT_TRUE(test::runUntil([&] { return occlusion.size() == 3; }));
  wallpaper->showBehind();
  ASSERT_TRUE(test::runUntil([&] { return occlusion.size() == 4; }));
  EXPECT_EQ(occlusion, (std::vector<bool>{true, false, true, false}));
}

TEST_F(GtkDesktopSessionTest, ScreensAreKnownByTheirEdid) {
  if (!child_) return runInPrivateSession();
  // A base EDID block whose third display descriptor names the monitor.
  std::string edid(128, '\0');
  const unsigned char header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(header), std::end(header), edid.begin());
  const std::string name = "Morvi 27\n   ";
  edid[90 + 3] = static_cast<char>(0xFC);
  std::copy(name.begin(), name.end(), edid.begin() + 90 + 5);
  ASSERT_TRUE(test::setFirstOutputEdid(edid));

  std::string hex;
  for (const unsigned char byte : Crypto::sha256(edid)) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  const auto screens = GtkScreens().list();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].uuid, hex.substr(0, 32));
  EXPECT_EQ(screens[0].name, "Morvi 27");
  EXPECT_FALSE(screens[0].connector.empty());
  EXPECT_FALSE(screens[0].builtin);
  EXPECT_EQ(screens[0].number, 0);
  EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1280, 800}));
  EXPECT_EQ(GtkScreens().frames(), std::vector<Rect>{screens[0].frame});
}

}  // namespace
}  // namespace morvi::platform
