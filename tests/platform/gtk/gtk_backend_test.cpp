#include "platform/gtk/gtk_backend.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gtk/gtk_test_support.h"

namespace morvi::platform {
namespace {

constexpr const char* kSecondLaunch = "MORVI_SECOND_LAUNCH";

// This test again, as a second launch of the program in the same session.
GPid launchAgain() {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<const char*> argv = {self.c_str(), filter.c_str(), nullptr};
  gchar** environment = g_get_environ();
  environment = g_environ_unsetenv(environment, "GTEST_TOTAL_SHARDS");
  environment = g_environ_unsetenv(environment, "GTEST_SHARD_INDEX");
  environment = g_environ_setenv(environment, kSecondLaunch, "1", TRUE);
  GPid child = 0;
  g_spawn_async(nullptr, const_cast<gchar**>(argv.data()), environment,
                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                nullptr, &child, nullptr);
  g_strfreev(environment);
  return child;
}

TEST(GtkBackendTest, StartsOnceAndHandsASecondLaunchToTheFirst) {
  char name[] = "morvilane";
  char* argv[] = {name, nullptr};
  GtkBackend backend;

  if (std::getenv(kSecondLaunch)) {
    bool started = false;
    EXPECT_EQ(backend.run(
                  1, argv,
                  [&](Platform&) {
                    started = true;
                    backend.quit();
                  },
                  [] {}),
              0);
    EXPECT_FALSE(started) << "a second launch must not start a second program";
    return;
  }

  int startups = 0;
  int reopens = 0;
  GPid second = 0;
  // Ends a run whose second launch never arrives instead of waiting forever.
  const guint guard = g_timeout_add_seconds(
      120,
      +[](gpointer data) -> gboolean {
        static_cast<GtkBackend*>(data)->quit();
        return G_SOURCE_REMOVE;
      },
      &backend);
  const int code = backend.run(
      1, argv,
      [&](Platform& platform) {
        ++startups;
        platform.main.post([&] { second = launchAgain(); });
      },
      [&] {
        ++reopens;
        // The program's own way out.
        raise(SIGTERM);
      });
  g_source_remove(guard);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(startups, 1);
  EXPECT_EQ(reopens, 1);

  ASSERT_NE(second, 0);
  int status = -1;
  g_child_watch_add(
      second, +[](GPid, gint exitStatus, gpointer data) { *static_cast<int*>(data) = exitStatus; }, &status);
  ASSERT_TRUE(test::runUntil([&] { return status != -1; }));
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "the second launch failed";
  g_spawn_close_pid(second);
}

}  // namespace
}  // namespace morvi::platform
