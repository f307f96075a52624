#include "desktop/login_item.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/support/files.h"
#include "core/support/log.h"
#include "support/test_environment.h"

namespace morvi {
namespace {

class LoginItemTest : public testing::Test {
 protected:
  LoginItemTest() {
    if (const char* value = std::getenv("XDG_CONFIG_HOME")) previous_ = value;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  ~LoginItemTest() override { setenv("XDG_CONFIG_HOME", previous_.c_str(), 1); }

  static std::string program() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, static_cast<size_t>(length));
  }

  test::TempHome home;
  std::filesystem::path config = test::makeTempFolder("config");
  std::filesystem::path file = config / "autostart" / "morvilane.desktop";

 private:
  std::string previous_;
};

TEST_F(LoginItemTest, WritesAndRemovesTheAutostartEntry) {
  EXPECT_EQ(LoginItem::file(), file);
  EXPECT_FALSE(LoginItem::enabled());
  LoginItem::set(true);
  ASSERT_TRUE(LoginItem::enabled());
  const std::string text = test::readText(file);
  EXPECT_EQ(text, LoginItem::entry(program()));
  EXPECT_NE(text.find("Exec=\"" + program() + "\"\n"), std::string::npos);

  // On twice registers once: the file is left as it is.
  const auto written = std::filesystem::last_write_time(file);
  LoginItem::set(true);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);

  LoginItem::set(false);
  EXPECT_FALSE(std::filesystem::exists(file));
  LoginItem::set(false);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LoginItemTest, AnEntryThatIsStaleOrSwitchedOffIsRenewed) {
  std::filesystem::create_directories(file.parent_path());
  test::writeText(file, LoginItem::entry("/old/place/morvilane"));
  EXPECT_TRUE(LoginItem::enabled());
  LoginItem::set(true);
  EXPECT_EQ(test::readText(file), LoginItem::entry(program()));

  test::writeText(file, LoginItem::entry(program()) + "Hidden=true\n");
  EXPECT_FALSE(LoginItem::enabled());
  LoginItem::set(true);
  EXPECT_TRUE(LoginItem::enabled());
}

TEST_F(LoginItemTest, QuotesTheProgramPathForTheExecLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/My Apps/morvilane", R"(Exec="/opt/My Apps/morvilane")"},
      {"/opt/a\"b/morvilane", R"(Exec="/opt/a\\"b/morvilane")"},
      {"/opt/$HOME/`x`/morvilane", R"(Exec="/opt/\\$HOME/\\`x\\`/morvilane")"},
      {"/opt/back\\slash/morvilane", R"(Exec="/opt/back\\\\slash/morvilane")"},
      {"/opt/100%/morvilane", R"(Exec="/opt/100%%/morvilane")"},
      {"/opt/line\nBreak/morvilane", R"(Exec="/opt/line\nBreak/morvilane")"},
  };
  for (const auto& [path, line] : cases) {
    SCOPED_TRACE(path);
    const std::string entry = LoginItem::entry(path);
    EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << entry;
  }
}

TEST_F(LoginItemTest, AFailedWriteIsLogged) {
  // A file where the autostart folder should be makes every write fail.
  test::writeText(config / "autostart", "not a folder");
  LoginItem::set(true);
  EXPECT_FALSE(LoginItem::enabled());
  Log::flush();
  EXPECT_NE(Files::read(Log::url()).value_or("").find("login item: register failed"), std::string::npos);
}

}  // namespace
}  // namespace morvi
