/*
 * Checks the single-instance handover by running the test's own executable again as real child
 * processes. An environment variable picks the role: without it the process is the first launch
 * and runs the backend, with it the process is a later launch that must return 0 without starting
 * up. The first launch spawns a child from its startup callback, each handover arrives as a
 * reopen, and the second reopen ends the run. Only then are the children's exit statuses
 * collected.
 */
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

// This test again, as a second launch of the program in the same session; `files` gives it a file
// and an address to open.
GPid launchAgain(bool files) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // These pointers borrow from the two strings above, which must outlive the spawn call.
  std::vector<const char*> argv = {self.c_str(), filter.c_str(), nullptr};
  gchar** environment = g_get_environ();
  // With sharding inherited, the child could assign its single filtered test to another shard, run
  // nothing and still exit with 0.
  environment = g_environ_unsetenv(environment, "GTEST_TOTAL_SHARDS");
  environment = g_environ_unsetenv(environment, "GTEST_SHARD_INDEX");
  environment = g_environ_setenv(environment, kSecondLaunch, files ? "files" : "plain", TRUE);
  GPid child = 0;
  // Leaving the child unreaped lets the test read its exit status later. A failed spawn leaves
  // `child` at 0, which the test checks for.
  g_spawn_async(nullptr, const_cast<gchar**>(argv.data()), environment,
                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                nullptr, &child, nullptr);
  g_strfreev(environment);
  return child;
}

TEST(GtkBackendTest, StartsOnceAndHandsASecondLaunchToTheFirst) {
  char name[] = "morvilane";
  char file[] = "/tmp/quarterly-report.pdf";
  char address[] = "https://example.com/dashboard";
  char* argv[] = {name, file, address, nullptr};
  GtkBackend backend;

  if (const char* second = std::getenv(kSecondLaunch)) {
    bool started = false;
    // Files and addresses are accepted, and the launch still only hands over.
    const int count = std::string(second) == "files" ? 3 : 1;
    EXPECT_EQ(backend.run(
                  count, argv,
                  [&](Platform&) {
                    started = true;
                    // Ends the run if this launch does start up, so the check below fails instead
                    // of the child hanging.
                    backend.quit();
                  },
                  [] {}),
              0);
    EXPECT_FALSE(started) << "a second launch must not start a second program";
    return;
  }

  int startups = 0;
  int reopens = 0;
  std::vector<GPid> launches;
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
        platform.main.post([&] { launches.push_back(launchAgain(false)); });
      },
      [&] {
        // The first reopen comes from the plain launch and spawns the one with arguments; the
        // second comes from that one, leaving two launches and two reopens.
        ++reopens;
        if (reopens == 1) {
          launches.push_back(launchAgain(true));
        } else {
          // The program's own way out.
          raise(SIGTERM);
        }
      });
  g_source_remove(guard);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(startups, 1);
  EXPECT_EQ(reopens, 2);

  ASSERT_EQ(launches.size(), 2u);
  for (const GPid launch : launches) {
    ASSERT_NE(launch, 0);
    // Stands for "not reported yet"; the watch overwrites it while `runUntil` turns the main loop.
    int status = -1;
    g_child_watch_add(
        launch, +[](GPid, gint exitStatus, gpointer data) { *static_cast<int*>(data) = exitStatus; }, &status);
    ASSERT_TRUE(test::runUntil([&] { return status != -1; }));
    // A failed expectation in the child reaches this process only as a nonzero exit, since its
    // output is discarded.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "a later launch failed";
    g_spawn_close_pid(launch);
  }
}

}  // namespace
}  // namespace morvi::platform
