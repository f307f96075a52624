// The wallpaper window in a desktop session with a window manager: openbox on a private X server,
// so that nothing else on the shared test display sees a window manager come and go.

#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/support/crypto.h"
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

  bool child_ = false;
  GPid windowManager_ = 0;
};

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
