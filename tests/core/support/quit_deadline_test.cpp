#include "core/support/quit_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace morvi {
namespace {

using std::chrono::milliseconds;

// A quit stuck behind work that does not return (here for a minute) ends the process, with
// success, once the grace has passed.
TEST(QuitDeadlineDeathTest, AQuitStuckPastItsGraceEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QuitDeadline deadline(milliseconds(50));
        deadline.start();
        std::this_thread::sleep_for(std::chrono::minutes(1));
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), "");
}

// A quit that finishes in time, or a deadline never started, leaves the process to go on.
TEST(QuitDeadlineDeathTest, AQuitThatFinishesInTimeLetsTheProcessGoOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        { QuitDeadline unused(milliseconds(1)); }
        {
          QuitDeadline deadline(milliseconds(50));
          deadline.start();
        }
        std::this_thread::sleep_for(milliseconds(500));
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace morvi
