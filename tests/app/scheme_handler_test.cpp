#include "app/scheme_handler.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "support/test_environment.h"

namespace morvi {
namespace {

namespace fs = std::filesystem;
using Failure = platform::SchemeResponse::Failure;

class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) previous_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class SchemeHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(web / "assets");
    test::writeText(web / "index.html", "<html>home</html>");
    test::writeText(web / "assets" / "app.JS", "let x = 1;");
    test::writeText(web / "assets" / "font.ttf", "ttf");
    test::writeText(web / "empty.css", "");
    test::writeText(home.path() / "settings.json", "{\"secret\": true}");
    fs::create_directories(home.path() / "images");
    test::writeText(home.path() / "images" / "bg-1.png", "png-bytes");
    test::writeText(home.path() / "images" / "c.png", "c-bytes");
    fs::create_directories(home.path() / "favicons");
    test::writeText(home.path() / "favicons" / "0123456789abcdef.ico", "icon");
    ASSERT_EQ(mkfifo((web / "pipe.html").c_str(), 0600), 0);
    fs::create_symlink(home.path() / "settings.json", web / "escape.json");
    fs::create_symlink(home.path(), web / "outside");
    fs::create_symlink(web / "index.html", web / "alias.html");
    fs::create_symlink(home.path() / "settings.json", home.path() / "images" / "link.png");
  }

  platform::SchemeResponse get(const std::string& address) { return SchemeHandler::respond(address, web); }

  test::TempHome home;
  fs::path web = test::makeTempFolder("web");
  EnvGuard ui{"MORVI_UI_DIR", std::nullopt};
};

TEST_F(SchemeHandlerTest, ServesFilesWithExactlyThreeHeaders) {
  struct Case {
    const char* address;
    const char* body;
    const char* type;
  };
  const Case cases[] = {
      {"morvi://app/", "<html>home</html>", "text/html; charset=utf-8"},
      {"morvi://app", "<html>home</html>", "text/html; charset=utf-8"},
      {"morvi://app/index.html?mode=app&display=X#top", "<html>home</html>", "text/html; charset=utf-8"},
      {"morvi://app/assets/app.JS", "let x = 1;", "text/javascript; charset=utf-8"},
      {"morvi://app/assets/font.ttf", "ttf", "application/octet-stream"},
      {"morvi://app/empty.css", "", "text/css; charset=utf-8"},
      {"morvi://app/%61ssets/app.JS", "let x = 1;", "text/javascript; charset=utf-8"},
      {"morvi://app/alias.html", "<html>home</html>", "text/html; charset=utf-8"},
      {"morvi://app/user-image/bg-1.png", "png-bytes", "image/png"},
      {"morvi://app/user-image/a/b/c.png", "c-bytes", "image/png"},
      {"morvi://app/user-image/..%2Fc.png", "c-bytes", "image/png"},
      {"morvi://app/favicon/0123456789abcdef.ico", "icon", "image/x-icon"},
  };
  for (const auto& c : cases) {
    const auto response = get(c.address);
    EXPECT_EQ(response.failure, Failure::none) << c.address;
    EXPECT_EQ(response.status, 200) << c.address;
    EXPECT_EQ(response.body, c.body) << c.address;
    EXPECT_EQ(response.headers,
              (std::map<std::string, std::string>{{"Content-Type", c.type},
                                                  {"Content-Length", std::to_string(strlen(c.body))},
                                                  {"Cache-Control", "no-cache"}}))
        << c.address;
  }
}

TEST_F(SchemeHandlerTest, RefusesWhatIsNotARegularFileInsideItsFolder) {
  struct Case {
    const char* address;
    Failure failure;
    int status;
  };
  const Case cases[] = {
      {"morvi://app/missing.html", Failure::none, 404},
      {"morvi://app/assets", Failure::none, 404},
      {"morvi://app/assets/", Failure::none, 404},
      {"morvi://app/pipe.html", Failure::none, 404},
      {"morvi://app/favicon/never-stored.png", Failure::none, 404},
      {"morvi://app/user-image/", Failure::none, 404},
      {"morvi://app/../settings.json", Failure::noPermission, 0},
      {"morvi://app/%2e%2e/settings.json", Failure::noPermission, 0},
      {"morvi://app/assets/%2E%2E%2F%2E%2E%2Fsettings.json", Failure::noPermission, 0},
      {"morvi://app/assets/..", Failure::noPermission, 0},
      {"morvi://app/.", Failure::noPermission, 0},
      {"morvi://app/user-image/..", Failure::noPermission, 0},
      {"morvi://app/favicon/%2e", Failure::noPermission, 0},
      {"morvi://app/index.html%00.png", Failure::noPermission, 0},
      {"morvi://app/escape.json", Failure::noPermission, 0},
      {"morvi://app/outside/settings.json", Failure::noPermission, 0},
      {"morvi://app/user-image/link.png", Failure::noPermission, 0},
      {"morvi://app/%zz", Failure::badAddress, 0},
      {"morvi://app/index.html%4", Failure::badAddress, 0},
      {"", Failure::badAddress, 0},
  };
  for (const auto& c : cases) {
    const auto response = get(c.address);
    EXPECT_EQ(response.failure, c.failure) << c.address;
    if (c.failure == Failure::none) EXPECT_EQ(response.status, c.status) << c.address;
    EXPECT_TRUE(response.headers.empty()) << c.address;
    EXPECT_TRUE(response.body.empty()) << c.address;
  }
}

TEST_F(SchemeHandlerTest, TheInterfaceFolderFromTheEnvironmentWinsWhenNotEmpty) {
  const fs::path other = test::makeTempFolder("ui");
  test::writeText(other / "index.html", "other");
  {
    EnvGuard set{"MORVI_UI_DIR", other.string()};
    EXPECT_EQ(get("morvi://app/").body, "other");
    EXPECT_EQ(get("morvi://app/../" + web.filename().string() + "/index.html").failure,
              Failure::noPermission);
  }
  EnvGuard empty{"MORVI_UI_DIR", std::string()};
  EXPECT_EQ(get("morvi://app/").body, "<html>home</html>");
}

}  // namespace
}  // namespace morvi
