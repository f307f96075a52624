#include "platform/gtk/gtk_hot_keys.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/gtk_test_support.h"

namespace morvi::platform {
namespace {

// Presses keys on the test's X server as a user would, and waits until the server has them.
void press(const std::vector<std::string>& combinations) {
  std::vector<gchar*> argv{const_cast<gchar*>("xdotool"), const_cast<gchar*>("key")};
  for (const auto& combination : combinations) argv.push_back(const_cast<gchar*>(combination.c_str()));
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                nullptr, &status, &error);
  if (error != nullptr) ADD_FAILURE() << "xdotool: " << error->message;
  g_clear_error(&error);
  ASSERT_TRUE(ran && g_spawn_check_wait_status(status, nullptr)) << "xdotool failed";
  gdk_display_sync(gdk_display_get_default());
}

// One test for every binding, so that only one test process at a time grabs these keys on the
// shared X server. The keys are none of the program's defaults, which the program's own run on
// the same server may hold. Each press ends with the sentinel key: once its action ran, every press
// before it was handled too, so a missing call is proven missing.
TEST(GtkHotKeyBinder, PressRunsTheActionOnceAndUnbindingStopsIt) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  GtkHotKeyBinder binder;
  int first = 0;
  int second = 0;
  int sentinel = 0;
  ASSERT_TRUE(binder.bind("<Control><Alt><Super>k", [&] { ++sentinel; }));
  const auto pressThenSentinel = [&](const std::string& combination) {
    const int before = sentinel;
    press({combination, "ctrl+alt+super+k"});
    ASSERT_TRUE(test::runUntil([&] { return sentinel > before; })) << "the sentinel key never arrived";
  };

  ASSERT_TRUE(binder.bind("<Control><Alt><Super>j", [&] { ++first; }));
  pressThenSentinel("ctrl+alt+super+j");
  EXPECT_EQ(first, 1);

  // The same keys spelled another way replace the binding instead of adding a second one.
  ASSERT_TRUE(binder.bind("<Ctrl><Alt><Super>J", [&] { ++second; }));
  pressThenSentinel("ctrl+alt+super+j");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);

  binder.unbind("<Control><Alt><Super>j");
  pressThenSentinel("ctrl+alt+super+j");
  EXPECT_EQ(second, 1);

  // An action that rebinds its own keys (re-registering the hot keys) is safe and takes effect.
  ASSERT_TRUE(binder.bind("<Control><Alt><Super>j", [&] {
    ++first;
    binder.bind("<Control><Alt><Super>j", [&] { ++second; });
  }));
  pressThenSentinel("ctrl+alt+super+j");
  pressThenSentinel("ctrl+alt+super+j");
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);

  EXPECT_FALSE(binder.bind("not an accelerator", [] {}));
  EXPECT_FALSE(binder.bind("", [] {}));
}

}  // namespace
}  // namespace morvi::platform
