#include "core/support/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/support/days.h"
#include "core/support/paths.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The message of a log line, after its time stamp and blank.
std::string messageOf(const std::string& line) {
  return line.size() > 21 ? line.substr(21) : "";
}

double secondsNow() {
  return static_cast<double>(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count());
}

TEST(Log, LineIsUtcStampBlankMessageAndLineFeed) {
  test::TempHome home;
  EXPECT_EQ(Log::url(), Paths::logs() / "morvilane.log");
  EXPECT_EQ(Log::url(), home.path() / "logs" / "morvilane.log");

  const double before = secondsNow();
  Log::info("first\nsecond part");
  Log::flush();
  const double after = secondsNow();

  const auto text = test::readText(Log::url());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match,
                               std::regex(R"((\d{4}-\d\d-\d\d)T(\d\d):(\d\d):(\d\d)Z first\nsecond part\n)")))
      << text;
  const double stamp = *Days::date(match[1].str(), nullptr) + std::stoi(match[2].str()) * 3600 +
                       std::stoi(match[3].str()) * 60 + std::stoi(match[4].str());
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST(Log, FetchLines) {
  test::TempHome home;
  Log::fetchOk("stripe", 12, 840);
  Log::fetchOk("plausible", 0, 0);
  Log::fetchFailed("openai", MorviError::Kind::rateLimited, 1500);
  Log::fetchFailed("github", MorviError::Kind::auth, 3);
  Log::flush();
  const auto lines = linesOf(test::readText(Log::url()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(messageOf(lines[0]), "fetch stripe: ok, 12 results in 840 ms");
  EXPECT_EQ(messageOf(lines[1]), "fetch plausible: ok, 0 results in 0 ms");
  EXPECT_EQ(messageOf(lines[2]), "fetch openai: rateLimited after 1500 ms");
  EXPECT_EQ(messageOf(lines[3]), "fetch github: auth after 3 ms");
}

TEST(Log, RotatesOnlyAboveTwoMillionBytes) {
  struct Case {
    size_t size;
    bool rotates;
  };
  for (const auto& c : {Case{2'000'000, false}, Case{2'000'001, true}}) {
    SCOPED_TRACE(c.size);
    test::TempHome home;
    const auto folder = Paths::logs();
    const std::string old(c.size, 'a');
    test::writeText(folder / "morvilane.log", old);
    test::writeText(folder / "morvilane.1.log", "older generation\n");

    Log::info("next");
    Log::flush();

    const auto current = test::readText(folder / "morvilane.log");
    const auto previous = test::readText(folder / "morvilane.1.log");
    if (c.rotates) {
      EXPECT_EQ(linesOf(current).size(), 1u);
      EXPECT_EQ(messageOf(current), "next\n");
      EXPECT_EQ(previous, old);
    } else {
      EXPECT_EQ(current.size(), c.size + 26);
      EXPECT_EQ(current.substr(0, c.size), old);
      EXPECT_EQ(previous, "older generation\n");
    }
  }
}

TEST(Log, CreatesTheLogFolderAndFileForTheUserAlone) {
  test::TempHome home;
  ASSERT_FALSE(std::filesystem::exists(Paths::logs()));
  Log::info("hello");
  Log::flush();
  EXPECT_EQ(messageOf(test::readText(Log::url())), "hello\n");
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(Paths::logs()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(Log::url()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Log, LinesKeepTheOrderOfEachCaller) {
  test::TempHome home;
  constexpr int kThreads = 4;
  constexpr int kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int n = 0; n < kLines; ++n)
        Log::info("thread " + std::to_string(t) + " line " + std::to_string(n));
    });
  }
  for (auto& thread : threads) thread.join();
  Log::flush();

  std::vector<int> next(kThreads, 0);
  const auto lines = linesOf(test::readText(Log::url()));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  const std::regex form(R"(thread (\d) line (\d+))");
  for (const auto& line : lines) {
    std::smatch match;
    const auto message = messageOf(line);
    ASSERT_TRUE(std::regex_match(message, match, form)) << line;
    const int thread = std::stoi(match[1].str());
    EXPECT_EQ(std::stoi(match[2].str()), next[thread]++);
  }
}

// Lines queued together go out together, each still to the folder that was current when it was
// logged.
TEST(Log, LinesQueuedTogetherKeepTheirOwnFolders) {
  test::TempHome first;
  const auto firstLog = Log::url();
  for (int n = 0; n < 50; ++n) Log::info("first " + std::to_string(n));
  std::string secondText;
  {
    test::TempHome second;
    for (int n = 0; n < 50; ++n) Log::info("second " + std::to_string(n));
    Log::flush();
    secondText = test::readText(Log::url());
  }
  for (const auto& [text, name] : {std::pair{test::readText(firstLog), "first"}, std::pair{secondText, "second"}}) {
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 50u) << name;
    for (size_t n = 0; n < lines.size(); ++n) EXPECT_EQ(messageOf(lines[n]), name + (" " + std::to_string(n)));
  }
}

TEST(Log, GoesOnSilentlyWhenTheFolderCannotBeCreated) {
  test::TempHome home;
  const auto blocker = Paths::logs();
  test::writeText(blocker, "a file where the log folder belongs");

  Log::info("lost");
  Log::flush();
  EXPECT_EQ(test::readText(blocker), "a file where the log folder belongs");

  std::filesystem::remove(blocker);
  Log::info("found");
  Log::flush();
  EXPECT_EQ(messageOf(test::readText(Log::url())), "found\n");
}

TEST(Log, EchoWritesTheLineToStandardError) {
  test::TempHome home;
  EXPECT_FALSE(Log::echo());
  Log::setEcho(true);
  EXPECT_TRUE(Log::echo());
  testing::internal::CaptureStderr();
  Log::info("echoed");
  const auto echoed = testing::internal::GetCapturedStderr();
  Log::setEcho(false);
  testing::internal::CaptureStderr();
  Log::info("quiet");
  const auto quiet = testing::internal::GetCapturedStderr();
  Log::flush();

  EXPECT_TRUE(std::regex_match(echoed, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ echoed\n)"))) << echoed;
  EXPECT_EQ(quiet, "");
  const auto lines = linesOf(test::readText(Log::url()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + "\n", echoed);
}

}  // namespace
}  // namespace morvi
