#include "core/google/loopback_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "core/google/browser.h"

namespace morvi {
namespace {

namespace browser = test::browser;

const std::string kSuccessPage =
    "<!doctype html><meta charset=utf-8><title>Morvilane</title><body style=\"font:16px "
    "-apple-system,sans-serif;background:#0f1114;color:#f4f4f5;display:grid;place-items:center;height:100vh;"
    "margin:0\"><div style=\"text-align:center\"><h1 style=\"font-size:22px\">Connected</h1><p "
    "style=\"color:#a1a1aa\">You can close this tab and go back to Morvilane.</p></div></body>";
const std::string kFailurePage =
    "<!doctype html><meta charset=utf-8><title>Morvilane</title><body style=\"font:16px "
    "-apple-system,sans-serif;background:#0f1114;color:#f4f4f5;display:grid;place-items:center;height:100vh;"
    "margin:0\"><div style=\"text-align:center\"><h1 style=\"font-size:22px\">Sign-in was not "
    "completed</h1><p "
    "style=\"color:#a1a1aa\">Go back to Morvilane and try again.</p></div></body>";

std::string reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

void expectTimedOut(LoopbackServer& server) {
  try {
    server.waitForRedirect(0);
    ADD_FAILURE() << "the wait returned";
  } catch (const MorviError& error) {
    EXPECT_EQ(error.kind(), MorviError::Kind::auth);
    EXPECT_EQ(error.message(), "Google sign-in timed out. Try again.");
  }
}

TEST(LoopbackServerTest, RedirectWithCodeEndsTheWait) {
  LoopbackServer server("st8");
  const uint16_t port = server.start();
  EXPECT_GT(port, 0);
  auto waiting = std::async(std::launch::async, [&] { return server.waitForRedirect(30); });
  EXPECT_EQ(browser::get(port, "/?state=st8&code=4%2F0Ab"), reply("200 OK", kSuccessPage));
  EXPECT_EQ(waiting.get(), (StringMap{{"code", "4/0Ab"}, {"state", "st8"}}));
}

// Each request goes to a fresh server: what the browser is shown, and whether the wait ends.
TEST(LoopbackServerTest, RepliesToEachKindOfRequest) {
  struct Case {
    std::string requestLine;
    std::string reply;
    std::optional<StringMap> query;  // none: the wait goes on
  };
  const std::vector<Case> cases{
      {"GET /?error=access_denied&state=st8 HTTP/1.1", reply("200 OK", kFailurePage),
       StringMap{{"error", "access_denied"}, {"state", "st8"}}},
      {"GET /?state=other&code=c HTTP/1.1", reply("200 OK", kFailurePage),
       StringMap{{"code", "c"}, {"state", "other"}}},
      {"GET /?code=c HTTP/1.1", reply("200 OK", kFailurePage), StringMap{{"code", "c"}}},
      {"GET /?error=server_error&code=c&state=st8 HTTP/1.1", reply("200 OK", kFailurePage),
       StringMap{{"code", "c"}, {"error", "server_error"}, {"state", "st8"}}},
      {"GET /?state=a%2Fb%20c&code=x&code=last&plus=1+2&flag HTTP/1.1", reply("200 OK", kFailurePage),
       StringMap{{"code", "last"}, {"flag", ""}, {"plus", "1+2"}, {"state", "a/b c"}}},
      {"GET  /callback?code=c&state=st8  HTTP/1.1", reply("200 OK", kSuccessPage),
       StringMap{{"code", "c"}, {"state", "st8"}}},
      {"GET /favicon.ico HTTP/1.1", reply("404 Not Found", ""), std::nullopt},
      {"GET /?state=st8 HTTP/1.1", reply("404 Not Found", ""), std::nullopt},
      {"GET /?code=%zz&state=st8 HTTP/1.1", reply("404 Not Found", ""), std::nullopt},
      {"GET", reply("404 Not Found", ""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestLine);
    LoopbackServer server("st8");
    const uint16_t port = server.start();
    EXPECT_EQ(browser::request(port, c.requestLine), c.reply);
    if (c.query) {
      EXPECT_EQ(server.waitForRedirect(0), *c.query);
    } else {
      expectTimedOut(server);
    }
  }
}

TEST(LoopbackServerTest, FirstOutcomeStays) {
  LoopbackServer server("st8");
  const uint16_t port = server.start();
  EXPECT_EQ(browser::get(port, "/?state=st8&code=first"), reply("200 OK", kSuccessPage));
  EXPECT_EQ(browser::get(port, "/?state=st8&code=second"), reply("200 OK", kSuccessPage));
  const StringMap first{{"code", "first"}, {"state", "st8"}};
  EXPECT_EQ(server.waitForRedirect(0), first);
  EXPECT_EQ(server.waitForRedirect(0), first);
}

TEST(LoopbackServerTest, TimeOutStaysWhenARedirectComesLater) {
  LoopbackServer server("st8");
  const uint16_t port = server.start();
  expectTimedOut(server);
  EXPECT_EQ(browser::get(port, "/?state=st8&code=late"), reply("200 OK", kSuccessPage));
  expectTimedOut(server);
}

// A browser may open connections it sends nothing on, and a stray client may send anything: the
// redirect is served all the same.
TEST(LoopbackServerTest, SilentAndGarbledConnectionsHoldNothingUp) {
  LoopbackServer server("st8");
  const uint16_t port = server.start();
  browser::Connection idle(port);
  for (const std::string& bytes :
       {std::string("\xff\xfe GET /?code=c HTTP/1.1\r\n\r\n"), std::string("\r\n\r\n")}) {
    browser::Connection garbled(port);
    EXPECT_EQ(garbled.exchange(bytes), "");
  }
  EXPECT_EQ(browser::get(port, "/?state=st8&code=c"), reply("200 OK", kSuccessPage));
  EXPECT_EQ(server.waitForRedirect(0), (StringMap{{"code", "c"}, {"state", "st8"}}));
}

// The request line may come in several pieces: the redirect is judged once its line has ended.
TEST(LoopbackServerTest, ARequestLineInPiecesIsJudgedWhole) {
  LoopbackServer server("st8");
  const uint16_t port = server.start();
  browser::Connection redirect(port);
  redirect.send("GET /?state=st8&co");
  // The server handles connections in turn, so once another one has its reply the first piece has
  // been read.
  EXPECT_EQ(browser::get(port, "/favicon.ico"), reply("404 Not Found", ""));
  EXPECT_EQ(redirect.exchange("de=c HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), reply("200 OK", kSuccessPage));
  EXPECT_EQ(server.waitForRedirect(0), (StringMap{{"code", "c"}, {"state", "st8"}}));
}

TEST(LoopbackServerTest, SilentConnectionsAreDropped) {
  LoopbackServer server("st8", {.idleSeconds = 0.05});
  const uint16_t port = server.start();
  browser::Connection silent(port);
  browser::Connection unfinished(port);
  unfinished.send("GET /?state=st8&code=c");
  EXPECT_EQ(silent.receiveAll(), "");
  EXPECT_EQ(unfinished.receiveAll(), "");
  EXPECT_EQ(browser::get(port, "/?state=st8&code=c"), reply("200 OK", kSuccessPage));
}

// A crowd of idle connections pushes its oldest members out instead of starving the redirect.
TEST(LoopbackServerTest, OpenConnectionsAreCapped) {
  LoopbackServer server("st8", {.idleSeconds = 3600, .maxConnections = 3});
  const uint16_t port = server.start();
  std::vector<std::unique_ptr<browser::Connection>> crowd;
  for (int i = 0; i < 50; ++i) crowd.push_back(std::make_unique<browser::Connection>(port));
  EXPECT_EQ(browser::get(port, "/?state=st8&code=c"), reply("200 OK", kSuccessPage));
  EXPECT_EQ(crowd.front()->receiveAll(), "");
  EXPECT_EQ(server.waitForRedirect(0), (StringMap{{"code", "c"}, {"state", "st8"}}));
}

// Holds the process at its limit of open files while it lives: the limit is lowered to just above
// the highest file number in use and every free number below it is taken.
class OutOfFiles {
 public:
  OutOfFiles() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = highestOpen() + 1;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~OutOfFiles() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  OutOfFiles(const OutOfFiles&) = delete;
  OutOfFiles& operator=(const OutOfFiles&) = delete;

 private:
  static rlim_t highestOpen() {
    rlim_t highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max<rlim_t>(highest, std::stoul(entry.path().filename().string()));
    }
    return highest;
  }

  rlimit saved_{};
  std::vector<int> taken_;
};

// Without a file descriptor to accept with, the listener stays readable; it must rest rather than
// try again at once, over and over, for the whole sign-in.
TEST(LoopbackServerTest, AFailedAcceptRestsTheListener) {
  LoopbackServer server("st8", {.acceptPauseSeconds = 3600});
  const uint16_t port = server.start();
  // The socket is made before the files run out; connecting needs no further one.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  {
    const OutOfFiles exhausted;
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.acceptFailures() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(server.acceptFailures(), 1);
    // A listener that retries at once fails thousands of times within this moment; a resting one
    // not once more.
    const auto moment = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (server.acceptFailures() == 1 && std::chrono::steady_clock::now() < moment) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(server.acceptFailures(), 1);
  }
  server.stop();
  ::close(client);
}

TEST(LoopbackServerTest, StopClosesThePort) {
  LoopbackServer server("st8");
  const uint16_t port = server.start();
  server.stop();
  server.stop();
  EXPECT_THROW(browser::Connection{port}, std::runtime_error);
}

}  // namespace
}  // namespace morvi
