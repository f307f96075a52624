#include "core/google/loopback_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "support/browser.h"

namespace morvi {
namespace {

namespace browser = test::browser;

const std::string kPageStart =
    "<!doctype html><meta charset=utf-8><title>Morvilane</title><body style=\"font:16px "
    "-apple-system,sans-serif;background:#0f1114;color:#f4f4f5;display:grid;place-items:center;height:100vh;"
    "margin:0\"><div style=\"text-align:center\"><h1 style=\"font-size:22px\">";
const std::string kSuccessPage = kPageStart +
                                 "Connected</h1><p style=\"color:#a1a1aa\">You can close this tab and go "
                                 "back to Morvilane.</p></div></body>";
const std::string kFailurePage = kPageStart +
                                 "Sign-in was not completed</h1><p style=\"color:#a1a1aa\">Go back to "
                                 "Morvilane and try again.</p></div></body>";

std::string failurePage(const std::string& reasonHtml) {
  return kPageStart + "Sign-in was not completed</h1><p style=\"color:#a1a1aa\">" + reasonHtml +
         "</p><p style=\"color:#a1a1aa\">Go back to Morvilane and try again.</p></div></body>";
}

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

// The browser comes back while the sign-in judges what it brought; its page comes once judged.
std::future<std::string> comeBack(uint16_t port, const std::string& target) {
  return std::async(std::launch::async, [port, target] { return browser::get(port, target); });
}

TEST(LoopbackServerTest, TheRedirectsPageWaitsForTheOutcome) {
  struct Case {
    LoopbackServer::Outcome outcome;
    std::string page;
  };
  for (const Case& c :
       {Case{{.connected = true, .reason = ""}, kSuccessPage},
        Case{{.connected = false, .reason = "Google did not grant access to <Search Console> & \"it\"."},
             failurePage("Google did not grant access to &lt;Search Console&gt; &amp; \"it\".")},
        Case{{.connected = false, .reason = ""}, kFailurePage}}) {
    LoopbackServer server;
    const uint16_t port = server.start();
    EXPECT_GT(port, 0);
    auto page = comeBack(port, "/?state=st8&code=4%2F0Ab");
    EXPECT_EQ(server.waitForRedirect(30), (StringMap{{"code", "4/0Ab"}, {"state", "st8"}}));
    server.conclude(c.outcome);
    EXPECT_EQ(page.get(), reply("200 OK", c.page));
  }
}

TEST(LoopbackServerTest, ARedirectLeftWithoutAnOutcomeIsNotLeftLoading) {
  {
    LoopbackServer server({.outcomeSeconds = 0.05});
    const uint16_t port = server.start();
    const std::string unfinished =
        kPageStart +
        "Sign-in is still finishing</h1><p style=\"color:#a1a1aa\">Go back to Morvilane to see whether it "
        "completed.</p></div></body>";
    EXPECT_EQ(browser::get(port, "/?state=st8&code=c"), reply("200 OK", unfinished));
  }
  LoopbackServer server;
  const uint16_t port = server.start();
  auto page = comeBack(port, "/?state=st8&code=c");
  server.waitForRedirect(30);
  server.stop();
  EXPECT_EQ(page.get(), reply("200 OK", kFailurePage));
}

// Each request goes to a fresh server whose sign-in has concluded: what the browser is shown,
// and whether the wait ends.
TEST(LoopbackServerTest, RepliesToEachKindOfRequest) {
  struct Case {
    std::string requestLine;
    std::string reply;
    std::optional<StringMap> query;  // none: the wait goes on
  };
  const std::vector<Case> cases{
      {"GET /?error=access_denied&state=st8 HTTP/1.1", reply("200 OK", kSuccessPage),
       StringMap{{"error", "access_denied"}, {"state", "st8"}}},
      {"GET /?code=c HTTP/1.1", reply("200 OK", kSuccessPage), StringMap{{"code", "c"}}},
      {"GET /?state=a%2Fb%20c&code=x&code=last&plus=1+2&flag HTTP/1.1", reply("200 OK", kSuccessPage),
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
    LoopbackServer server;
    const uint16_t port = server.start();
    server.conclude({.connected = true, .reason = ""});
    EXPECT_EQ(browser::request(port, c.requestLine), c.reply);
    if (c.query) {
      EXPECT_EQ(server.waitForRedirect(0), *c.query);
    } else {
      expectTimedOut(server);
    }
  }
}

// A web page may reach the port under a name of its own (DNS rebinding): only requests addressed
// to 127.0.0.1 and the port are served.
TEST(LoopbackServerTest, AnswersOnlyRequestsAddressedToIt) {
  LoopbackServer server;
  const uint16_t port = server.start();
  server.conclude({.connected = true, .reason = ""});
  const std::string own = "127.0.0.1:" + std::to_string(port);
  for (const std::string& headers :
       {std::string(), "Host: evil.example:" + std::to_string(port) + "\r\n",
        "Host: localhost:" + std::to_string(port) + "\r\n", std::string("Host: 127.0.0.1\r\n"),
        "Host: 127.0.0.1:" + std::to_string(port + 1) + "\r\n",
        "Host: " + own + "\r\nHost: evil.example\r\n"}) {
    SCOPED_TRACE(headers);
    browser::Connection connection(port);
    EXPECT_EQ(connection.exchange("GET /?state=st8&code=c HTTP/1.1\r\n" + headers + "\r\n"),
              reply("400 Bad Request", ""));
  }
  expectTimedOut(server);

  browser::Connection addressed(port);
  EXPECT_EQ(
      addressed.exchange("GET /?state=st8&code=c HTTP/1.1\r\nAccept: */*\r\nHOST:  " + own + " \r\n\r\n"),
      reply("200 OK", kSuccessPage));
}

TEST(LoopbackServerTest, FirstOutcomeStays) {
  LoopbackServer server;
  const uint16_t port = server.start();
  auto first = comeBack(port, "/?state=st8&code=first");
  const StringMap firstQuery{{"code", "first"}, {"state", "st8"}};
  EXPECT_EQ(server.waitForRedirect(30), firstQuery);
  server.conclude({.connected = true, .reason = ""});
  server.conclude({.connected = false, .reason = "later"});
  EXPECT_EQ(first.get(), reply("200 OK", kSuccessPage));
  EXPECT_EQ(browser::get(port, "/?state=st8&code=second"), reply("200 OK", kSuccessPage));
  EXPECT_EQ(server.waitForRedirect(0), firstQuery);
}

TEST(LoopbackServerTest, TimeOutStaysWhenARedirectComesLater) {
  LoopbackServer server;
  const uint16_t port = server.start();
  expectTimedOut(server);
  EXPECT_EQ(browser::get(port, "/?state=st8&code=late"),
            reply("200 OK", failurePage("Google sign-in timed out. Try again.")));
  expectTimedOut(server);
}

// A browser may open connections it sends nothing on, and a stray client may send anything: the
// redirect is served all the same.
TEST(LoopbackServerTest, SilentAndGarbledConnectionsHoldNothingUp) {
  LoopbackServer server;
  const uint16_t port = server.start();
  server.conclude({.connected = true, .reason = ""});
  browser::Connection idle(port);
  for (const std::string& bytes :
       {std::string("\xff\xfe GET /?code=c HTTP/1.1\r\n\r\n"), std::string("\r\n\r\n")}) {
    browser::Connection garbled(port);
    EXPECT_EQ(garbled.exchange(bytes), "");
  }
  EXPECT_EQ(browser::get(port, "/?state=st8&code=c"), reply("200 OK", kSuccessPage));
  EXPECT_EQ(server.waitForRedirect(0), (StringMap{{"code", "c"}, {"state", "st8"}}));
}

// The request may come in several pieces: the redirect is judged once its headers have ended.
TEST(LoopbackServerTest, ARequestInPiecesIsJudgedWhole) {
  LoopbackServer server;
  const uint16_t port = server.start();
  server.conclude({.connected = true, .reason = ""});
  browser::Connection redirect(port);
  redirect.send("GET /?state=st8&co");
  // The server handles connections in turn, so once another one has its reply the first piece has
  // been read.
  EXPECT_EQ(browser::get(port, "/favicon.ico"), reply("404 Not Found", ""));
  redirect.send("de=c HTTP/1.1\r\n");
  EXPECT_EQ(browser::get(port, "/favicon.ico"), reply("404 Not Found", ""));
  EXPECT_EQ(redirect.exchange(browser::hostHeader(port) + "\r\n"), reply("200 OK", kSuccessPage));
  EXPECT_EQ(server.waitForRedirect(0), (StringMap{{"code", "c"}, {"state", "st8"}}));
}

TEST(LoopbackServerTest, SilentConnectionsAreDropped) {
  LoopbackServer server({.idleSeconds = 0.05});
  const uint16_t port = server.start();
  server.conclude({.connected = true, .reason = ""});
  browser::Connection silent(port);
  browser::Connection unfinished(port);
  unfinished.send("GET /?state=st8&code=c");
  EXPECT_EQ(silent.receiveAll(), "");
  EXPECT_EQ(unfinished.receiveAll(), "");
  EXPECT_EQ(browser::get(port, "/?state=st8&code=c"), reply("200 OK", kSuccessPage));
}

// A crowd of idle connections pushes its oldest members out instead of starving the redirect,
// and a redirect waiting for its page is the last to go.
TEST(LoopbackServerTest, OpenConnectionsAreCapped) {
  LoopbackServer server({.idleSeconds = 3600, .maxConnections = 3});
  const uint16_t port = server.start();
  auto page = comeBack(port, "/?state=st8&code=c");
  EXPECT_EQ(server.waitForRedirect(30), (StringMap{{"code", "c"}, {"state", "st8"}}));
  std::vector<std::unique_ptr<browser::Connection>> crowd;
  for (int i = 0; i < 50; ++i) crowd.push_back(std::make_unique<browser::Connection>(port));
  EXPECT_EQ(browser::get(port, "/favicon.ico"), reply("404 Not Found", ""));
  EXPECT_EQ(crowd.front()->receiveAll(), "");
  server.conclude({.connected = true, .reason = ""});
  EXPECT_EQ(page.get(), reply("200 OK", kSuccessPage));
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
  LoopbackServer server({.acceptPauseSeconds = 3600});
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
  LoopbackServer server;
  const uint16_t port = server.start();
  server.stop();
  server.stop();
  EXPECT_THROW(browser::Connection{port}, std::runtime_error);
}

}  // namespace
}  // namespace morvi
