#include "platform/gtk/gtk_app_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <memory>

#include "platform/gtk/gtk_test_support.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/gtk/x11_support.h"
#include "support/test_environment.h"

namespace morvi::platform {
namespace {

class GtkAppWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
    folder_ = test::makeTempFolder("app-window");
    test::writeText(folder_ / "index.html", "<!doctype html><title>app</title>");
    defaults_ = std::make_unique<Defaults>(folder_ / "defaults.json");
    windows_ = std::make_unique<GtkWindows>(*defaults_, nullptr);
    windows_->setSchemeHandler(test::folderHandler(folder_));
  }

  std::unique_ptr<GtkAppWindow> open() {
    std::unique_ptr<GtkAppWindow> window(static_cast<GtkAppWindow*>(windows_->createAppWindow({}).release()));
    window->onClosed([this] { ++closed_; });
    window->present();
    EXPECT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(window->widget()); }));
    return window;
  }

  static Rect frameOf(GtkAppWindow& window) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(GTK_WINDOW(window.widget()), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window.widget()), &width, &height);
    return Rect{double(x), double(y), double(width), double(height)};
  }

  std::filesystem::path folder_;
  std::unique_ptr<Defaults> defaults_;
  std::unique_ptr<GtkWindows> windows_;
  int closed_ = 0;
};

TEST_F(GtkAppWindowTest, OpensCentredWithItsTitleAndLimits) {
  auto window = open();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window->widget())), "Morvilane");
  const Rect frame = frameOf(*window);
  EXPECT_EQ(frame.width, 1240);
  EXPECT_EQ(frame.height, 800);
  GdkRectangle monitor;
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &monitor);
  EXPECT_NEAR(frame.x + frame.width / 2, monitor.x + monitor.width / 2.0, 40);
  EXPECT_NEAR(frame.y + frame.height / 2, monitor.y + monitor.height / 2.0, 40);

  const auto limits = test::minimumSize(test::xid(window->widget()));
  ASSERT_TRUE(limits.has_value());
  // The client-side frame adds its invisible edges to the limits it asks for.
  EXPECT_GE(limits->first, 1000);
  EXPECT_GE(limits->second, 640);
  EXPECT_LT(limits->first, 1100);
  EXPECT_LT(limits->second, 740);
}

TEST_F(GtkAppWindowTest, KeepsItsFrameBetweenOpenings) {
  auto window = open();
  gtk_window_move(GTK_WINDOW(window->widget()), 120, 90);
  ASSERT_TRUE(test::runUntil([&] { return frameOf(*window).x == 120 && frameOf(*window).y == 90; }));
  window->close();
  EXPECT_EQ(closed_, 1);
  EXPECT_EQ(window->widget(), nullptr);
  window->close();
  EXPECT_EQ(closed_, 1) << "closed once";
  EXPECT_EQ(defaults_->value("MorvilaneMain"),
            Json::parse(R"({"x": 120, "y": 90, "width": 1240, "height": 800})"));

  window = open();
  EXPECT_EQ(frameOf(*window), (Rect{120, 90, 1240, 800}));
  window.reset();

  // A frame on a monitor that is gone comes back centred.
  defaults_->set("MorvilaneMain", Json::parse(R"({"x": 9000, "y": 9000, "width": 1240, "height": 800})"));
  window = open();
  EXPECT_LT(frameOf(*window).x, 1000);
}

TEST_F(GtkAppWindowTest, ClosingFromTheFrameCallsTheHandlerOnce) {
  auto window = open();
  ASSERT_TRUE(test::loadAndWait(window->webView().view(),
                                [&] { window->webView().load("morvi://app/index.html?mode=app"); }));
  // What the window manager's close button does.
  gtk_window_close(GTK_WINDOW(window->widget()));
  ASSERT_TRUE(test::runUntil([&] { return closed_ == 1; }));
  EXPECT_EQ(window->widget(), nullptr);
  test::runPending();
  EXPECT_EQ(closed_, 1);

  // The handler may let go of the window itself.
  std::unique_ptr<GtkAppWindow> second = open();
  second->onClosed([&] { second.reset(); });
  second->close();
  EXPECT_EQ(second, nullptr);
}

// With an owner that decides, the frame's close button and the menu's Close (Ctrl+W) only ask it:
// the window stays until the owner closes it.
TEST_F(GtkAppWindowTest, AnOwnerThatDecidesIsAskedBeforeTheWindowCloses) {
  auto window = open();
  int asked = 0;
  window->onCloseAsked([&] { ++asked; });
  gtk_window_close(GTK_WINDOW(window->widget()));
  ASSERT_TRUE(test::runUntil([&] { return asked == 1; }));
  GActionGroup* actions = gtk_widget_get_action_group(window->widget(), "morvi");
  ASSERT_NE(actions, nullptr);
  g_action_group_activate_action(actions, "close", nullptr);
  ASSERT_TRUE(test::runUntil([&] { return asked == 2; }));
  test::runPending();
  ASSERT_NE(window->widget(), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(window->widget()));
  EXPECT_EQ(closed_, 0);

  window->close();
  EXPECT_EQ(closed_, 1);
  EXPECT_EQ(asked, 2);
}

TEST_F(GtkAppWindowTest, DragsOnlyWhileTheButtonIsHeld) {
  auto window = open();
  // No press on the page: nothing happens (the op came from a key press).
  window->startDrag();
  const Rect before = frameOf(*window);
  test::runPending();
  EXPECT_EQ(frameOf(*window), before);
}

// What the screen shows at the middle of the window, as red, green and blue. Tests running beside
// this one map windows of their own on the same display, and an unpainted one stacked above reads
// black: the window is raised first, and a later read sees it once it has painted there.
std::array<int, 3> middlePixel(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  gdk_window_raise(surface);
  const int width = gdk_window_get_width(surface);
  const int height = gdk_window_get_height(surface);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(surface, width / 2, height / 2, 1, 1);
  if (!shot) return {-1, -1, -1};
  const guchar* p = gdk_pixbuf_read_pixels(shot);
  std::array<int, 3> rgb{p[0], p[1], p[2]};
  g_object_unref(shot);
  return rgb;
}

// A new window is mapped and painting, with the focus, yet shows nothing on screen until its page
// has drawn; then it shows the appearance's background where no page has painted. Asked for again
// meanwhile, it stays out of sight.
TEST_F(GtkAppWindowTest, ShowsTheAppearancesBackgroundBeforeAnyPagePaints) {
  struct Case {
    bool dark;
    std::array<int, 3> rgb;
  };
  for (const Case c : {Case{true, {0x15, 0x17, 0x1c}}, Case{false, {0xf3, 0xf4, 0xf6}}}) {
    std::unique_ptr<GtkAppWindow> window(static_cast<GtkAppWindow*>(windows_->createAppWindow({}).release()));
    // As the program does it: the appearance is set before the window shows and the page loads.
    window->setDark(c.dark);
    gtk_widget_realize(window->widget());
    int paints = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window->widget());
    g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &paints);
    window->present();
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(window->widget()) && paints > 0; }));
    window->present();
    const auto id = test::xid(window->widget());
    EXPECT_EQ(test::boundingShapeRectangles(id), 0) << "out of sight";
    EXPECT_TRUE(test::runUntil([&] { return test::inputFocus() == id; }));

    // As after a page that never reports its first frame.
    window->revealPage();
    EXPECT_TRUE(test::runUntil([&] { return test::boundingShapeRectangles(id) > 0; }));
    EXPECT_TRUE(test::runUntil([&] { return middlePixel(window->widget()) == c.rgb; }, 15))
        << (c.dark ? "dark" : "light") << " shows " << middlePixel(window->widget())[0] << ","
        << middlePixel(window->widget())[1] << "," << middlePixel(window->widget())[2];
    g_signal_handlers_disconnect_by_data(clock, &paints);
    window->close();
  }
}

// On a busy machine WebKit hands the view its page's frame well after the page has said it drew
// it: the window comes into sight once its view shows the page, never as its bare ground before.
TEST_F(GtkAppWindowTest, ComesIntoSightOnceItsViewShowsItsPage) {
  test::writeText(folder_ / "late.html",
                  "<!doctype html><body style=\"margin: 0\"><script>setTimeout(() => "
                  "document.body.insertAdjacentHTML('beforeend', '<div style=\"height: 100vh; "
                  "background: rgb(40, 40, 200)\"></div>'), 2000);</script>");
  auto window = open();
  const auto id = test::xid(window->widget());
  ASSERT_TRUE(
      test::loadAndWait(window->webView().view(), [&] { window->webView().load("morvi://app/late.html"); }));
  window->revealPage();
  test::runUntil([] { return false; }, 0.5);
  EXPECT_EQ(test::boundingShapeRectangles(id), 0) << "in sight before its view shows the page";
  EXPECT_TRUE(test::runUntil([&] { return test::boundingShapeRectangles(id) > 0; }));
  EXPECT_TRUE(test::runUntil(
      [&] {
        return middlePixel(window->widget()) == (std::array<int, 3>{40, 40, 200});
      },
      15));
}

}  // namespace
}  // namespace morvi::platform
