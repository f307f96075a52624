#include "core/google/loopback_server.h"

#include <gtest/gtest.h>

#include <future>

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

TEST(LoopbackServerTest, StopClosesThePort) {
  LoopbackServer server("st8");
  const uint16_t port = server.start();
  server.stop();
  server.stop();
  EXPECT_THROW(browser::Connection{port}, std::runtime_error);
}

}  // namespace
}  // namespace morvi
