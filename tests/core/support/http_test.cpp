/*
 * Checks the sending side of HTTP and the reading of its responses. Most tests script the shared
 * fake provider, send a request and compare what the provider recorded with what the caller passed
 * in; others look at the error thrown when an address is bad, a connection fails, a reply stays
 * away or the caller stops. Where raw bytes or plain silence are needed, a small socket server on
 * its own thread takes the provider's place. The last two tests build responses by hand and use no
 * network.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"
#include "support/fake_provider.h"
#include "support/thrown_error.h"

namespace morvi {
namespace {

using Kind = MorviError::Kind;

// Takes one connection on 127.0.0.1 and reads what the client sends first; then answers `answer`
// and closes, or, given none, stays silent until the client gives up.
class OneConnectionServer {
 public:
  // Port 0 lets the system pick a free port, which getsockname then reads back. The socket is
  // listening before the constructor returns, so a client can connect even if the thread has not
  // reached accept yet.
  explicit OneConnectionServer(std::string answer) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 1);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, answer = std::move(answer)] {
      const int connection = accept(fd_, nullptr, nullptr);
      // This is the way out when no client ever came and the destructor shut the listening socket
      // down.
      if (connection < 0) return;
      // The request is read before answering because closing a socket with unread data can reset
      // the connection and cost the client the answer.
      char request[4096];
      (void)recv(connection, request, sizeof request, 0);
      // In the silent case recv returns 0 once the client closes, or -1 on an error, and either
      // ends the loop. When answering, MSG_NOSIGNAL keeps a client that has already gone from
      // killing the test process with SIGPIPE.
      if (answer.empty()) {
        while (recv(connection, request, sizeof request, 0) > 0) {
        }
      } else {
        (void)send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      close(connection);
    });
  }
  // The order matters: shutdown wakes a thread still waiting in accept, join waits for it to
  // finish, and only then is the descriptor closed, so the thread never works with a closed one.
  ~OneConnectionServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  // The scheme changes just the text. The server speaks no TLS, so with https the client is left
  // waiting for a greeting.
  std::string address(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class HttpSendTest : public testing::Test {
 protected:
  void SetUp() override { fake().reset(); }
  static test::FakeProvider& fake() { return test::FakeProvider::shared(); }
};

TEST_F(HttpSendTest, TheHostBecomesTheFirstPathSegmentAndTheQueryIsKeptByteForByte) {
  fake().replyAlways("GET", "api.service.test", "/v1/items", test::FakeReply::json(Json::object()));
  fake().replyAlways("GET", "api.service.test", "/", test::FakeReply::json(Json::object()));

  // The query already in the address is kept as written, with its lower-case %2f and its bare ~.
  // The separate items are encoded and appended in their order, repeated names included, so "a
  // b&c" arrives as a%20b%26c.
  HTTP::send({.url = "https://api.service.test/v1/items?b=2&a=%2f~",
              .query = {{"q", "a b&c"}, {"name", "caf\xC3\xA9"}, {"q", "2"}}});
  // The port does not appear in the recorded target, and %7e is not turned into ~.
  HTTP::send({.url = "https://api.service.test:8443/v1/items?z=1&a=%7e"});
  // An address without a path is sent with the path /.
  HTTP::send({.url = "https://api.service.test"});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/api.service.test/v1/items?b=2&a=%2f~&q=a%20b%26c&name=caf%C3%A9&q=2");
  EXPECT_EQ(sent[0].host, "api.service.test");
  EXPECT_EQ(sent[0].path, "/v1/items");
  EXPECT_EQ(sent[1].target, "/api.service.test/v1/items?z=1&a=%7e");
  EXPECT_EQ(sent[2].target, "/api.service.test/");
}

// A status of 500 is no error for send; the caller gets the status, body and headers to judge for
// itself. Names are stored in lower case, so a lookup has to use that spelling.
TEST_F(HttpSendTest, SendReturnsEveryReplyWithLowerCasedHeaderNames) {
  test::FakeReply reply = test::FakeReply::text("oops", 500);
  reply.headers["X-RateLimit-Remaining"] = "7";
  reply.headers["X-Request-ID"] = "r-1";
  fake().reply("GET", "api.service.test", "/fail", reply);

  const HTTPResponse response = HTTP::send({.url = "https://api.service.test/fail"});
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.data, "oops");
  EXPECT_EQ(response.headers.at("x-ratelimit-remaining"), "7");
  EXPECT_EQ(response.headers.at("x-request-id"), "r-1");
  EXPECT_EQ(response.headers.at("content-type"), "text/plain");
  for (const auto& [name, value] : response.headers) EXPECT_EQ(name, HTTPAscii::lower(name));
}

TEST_F(HttpSendTest, EveryRequestCarriesTheUserAgentAndTheCallersHeaders) {
  fake().replyAlways("GET", "api.service.test", "/me", test::FakeReply::json(Json::object()));
  HTTP::send({.url = "https://api.service.test/me", .headers = {{"X-Api-Key", "k1"}, {"Accept", "application/json"}}});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("user-agent"), "Morvilane/1.0 (Linux)");
  EXPECT_EQ(sent[0].header("x-api-key"), "k1");
  EXPECT_EQ(sent[0].header("accept"), "application/json");
  // Without a body there is no content type, and no Expect header is added either.
  EXPECT_EQ(sent[0].header("content-type"), std::nullopt);
  EXPECT_EQ(sent[0].header("expect"), std::nullopt);
}

TEST_F(HttpSendTest, JsonBodyWinsOverFormAndReplacesTheCallersContentType) {
  fake().reply("POST", "api.service.test", "/v1/events", test::FakeReply::json(Json::object()));
  // None of these names and values contains a blank, so a blank in the sent body could come only
  // from the formatting; the last check thereby proves that the JSON is written compactly.
  const Json body = {{"name", "caf\xC3\xA9"}, {"n", 1}, {"list", {1, 2}}};
  HTTP::send({.method = "POST",
              .url = "https://api.service.test/v1/events",
              .headers = {{"content-type", "text/plain"}},
              .json = body,
              .form = QueryItems{{"a", "b"}}});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].json(), body);
  EXPECT_EQ(sent[0].body.find(' '), std::string::npos);
}

TEST_F(HttpSendTest, FormBodyKeepsOrderAndEncodesBlanksAsPercent20) {
  fake().replyAlways("PUT", "auth.service.test", "/token", test::FakeReply::json(Json::object()));
  fake().replyAlways("POST", "auth.service.test", "/token", test::FakeReply::json(Json::object()));
  // Blanks become %20 and not +, and a real plus becomes %2B, so 1+1 arrives as 1%2B1. The
  // repeated x stays in both places.
  HTTP::send({.method = "PUT",
              .url = "https://auth.service.test/token",
              .form = QueryItems{{"grant type", "a b"}, {"x", "1+1"}, {"x", "\xC3\xA9"}}});
  // An empty form is not the same as no form: the body is empty, but the content type is still
  // sent.
  HTTP::send({.method = "POST", .url = "https://auth.service.test/token", .form = QueryItems{}});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].body, "grant%20type=a%20b&x=1%2B1&x=%C3%A9");
  EXPECT_EQ(sent[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[1].body, "");
  EXPECT_EQ(sent[1].header("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpSendTest, MethodsWithoutBodySendNoContentType) {
  // The slash inside the name is encoded as %2F, so a/b stays one path segment, and the path is
  // recorded in that encoded form.
  fake().reply("DELETE", "api.service.test", "/v1/items/a%2Fb", test::FakeReply::json(Json::object(), 204));
  const HTTPResponse response = HTTP::send(
      {.method = "DELETE", .url = "https://api.service.test/v1/items/" + HTTP::encode("a/b")});

  EXPECT_EQ(response.status, 204);
  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "DELETE");
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[0].header("content-type"), std::nullopt);
}

TEST_F(HttpSendTest, LineBreaksInHeaderValuesCannotAddHeaders) {
  fake().reply("GET", "api.service.test", "/me", test::FakeReply::json(Json::object()));
  // Carriage returns and line feeds are removed from the value and the rest is joined, so the
  // supposed second header ends up as text inside Authorization. A header whose name contains a
  // blank is left out.
  HTTP::send({.url = "https://api.service.test/me",
              .headers = {{"Authorization", "Bearer abc\r\nX-Injected: 1\n"}, {"Bad Name", "x"}}});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer abcX-Injected: 1");
  EXPECT_EQ(sent[0].header("x-injected"), std::nullopt);
  EXPECT_EQ(sent[0].header("bad name"), std::nullopt);
}

TEST_F(HttpSendTest, AddressesThatDoNotParseAreRefusedBeforeSending) {
  // Among these are a blank in the host, a port above 65535, a % without two hex digits, and
  // unencoded non-ASCII bytes and quotes. They fail as invalid input, not as a network error.
  for (const std::string url : {"", "not an address", "https://exa mple.test/x", "https://h.test:99999/",
                                "https://h.test/%zz", "https://h.test/caf\xC3\xA9", "https://h.test/\"x\""}) {
    SCOPED_TRACE(url);
    const MorviError error = test::thrownError([&] { HTTP::send({.url = url}); });
    EXPECT_EQ(error.kind(), Kind::invalid);
    EXPECT_EQ(error.message(), "Bad address.");
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(HttpSendTest, AnAddressWithoutAHostOrWithAnotherSchemeIsNoConnection) {
  // These addresses can be parsed, so they fail as network errors and not as bad addresses. The
  // first is read as a path and the second has no host, hence the general wording; the ftp address
  // has a host to name.
  const struct {
    std::string url;
    std::string message;
  } cases[] = {
      {"service.test/v1", "No connection to the provider."},
      {"mailto:someone@service.test", "No connection to the provider."},
      {"ftp://files.service.test/x", "No connection to files.service.test."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const MorviError error = test::thrownError([&] { HTTP::send({.url = c.url}); });
    EXPECT_EQ(error.kind(), Kind::network);
    EXPECT_EQ(error.message(), c.message);
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(HttpSendTest, AClosedPortIsANetworkErrorNamingTheHostOnly) {
  // The message leaves out the port, path, query and headers, so neither the key nor the token can
  // turn up where the error is shown. The what text is held to the same wording.
  const MorviError error = test::thrownError([] {
    HTTP::call("Service", {.url = test::FakeProvider::closedPortAddress() + "/v1/x?api_key=SECRET",
                           .headers = {{"Authorization", "Bearer TOKEN"}}});
  });
  EXPECT_EQ(error.kind(), Kind::network);
  EXPECT_EQ(error.message(), "No connection to 127.0.0.1.");
  EXPECT_EQ(std::string(error.what()), "No connection to 127.0.0.1.");
}

TEST_F(HttpSendTest, ALostConnectionNamesTheCallersHostNotTheMockServer) {
  // The connection really lost is the one to the fake provider, because the host is rewritten; the
  // message still has to name the host from the caller's address.
  fake().reply("GET", "api.service.test", "/drop", test::FakeReply::connectionLost());
  const MorviError error = test::thrownError([] { HTTP::send({.url = "https://api.service.test/drop?key=SECRET"}); });
  EXPECT_EQ(error.kind(), Kind::network);
  EXPECT_EQ(error.message(), "No connection to api.service.test.");
}

TEST_F(HttpSendTest, AnAnswerThatIsNotHttpIsNoReply) {
  // The connection works and bytes do arrive, but they are no HTTP status line. This gets a
  // wording of its own, apart from a failed connection.
  OneConnectionServer server("SSH-2.0-OpenSSH_9.2\r\n");
  const MorviError error = test::thrownError([&] { HTTP::send({.url = server.address() + "/x"}); });
  EXPECT_EQ(error.kind(), Kind::network);
  EXPECT_EQ(error.message(), "No reply from the provider.");
}

TEST_F(HttpSendTest, StoppingEndsAWaitingRequestWithANetworkError) {
  fake().reply("GET", "slow.service.test", "/wait", test::FakeReply::never());
  std::stop_source stop;
  auto pending = std::async(std::launch::async, [&stop] {
    return HTTP::send({.url = "https://slow.service.test/wait?token=SECRET", .stop = stop.get_token()});
  });
  // Waiting until the provider has the request makes sure that the stop hits a request under way;
  // stopping earlier would test the same as the next case.
  ASSERT_TRUE(fake().waitForRequests(1));
  stop.request_stop();

  // The exception is thrown on the other thread and comes out here, when the future is read.
  const MorviError error = test::thrownError([&] { pending.get(); });
  EXPECT_EQ(error.kind(), Kind::network);
  EXPECT_EQ(error.message(), "No connection to slow.service.test.");
}

// A token that is already stopped ends the call before anything goes out, with the same error as a
// stop halfway.
TEST_F(HttpSendTest, AStopRequestedBeforehandSendsNothing) {
  std::stop_source stop;
  stop.request_stop();
  const MorviError error =
      test::thrownError([&] { HTTP::send({.url = "https://api.service.test/x", .stop = stop.get_token()}); });
  EXPECT_EQ(error.kind(), Kind::network);
  EXPECT_EQ(error.message(), "No connection to api.service.test.");
  EXPECT_TRUE(fake().requests().empty());
}

// The service took the connection and stayed silent, after the request or before its TLS
// greeting: it was reached, and did not answer.
TEST_F(HttpSendTest, ARequestTimeoutEndsASilentReply) {
  fake().reply("GET", "slow.service.test", "/wait", test::FakeReply::never());
  const MorviError afterRequest =
      test::thrownError([] { HTTP::send({.url = "https://slow.service.test/wait", .timeout = 0.2}); });
  EXPECT_EQ(afterRequest.kind(), Kind::network);
  EXPECT_EQ(afterRequest.message(), "slow.service.test did not answer in time.");

  // The empty answer makes the server stay silent, and the https address makes the client wait for
  // a TLS greeting first. Loopback addresses are not rewritten, so the client reaches this server
  // and not the provider.
  OneConnectionServer silent("");
  const MorviError beforeGreeting =
      test::thrownError([&] { HTTP::send({.url = silent.address("https") + "/token", .timeout = 0.2}); });
  EXPECT_EQ(beforeGreeting.kind(), Kind::network);
  EXPECT_EQ(beforeGreeting.message(), "127.0.0.1 did not answer in time.");
}

TEST_F(HttpSendTest, SequentialRequestsReuseOneConnection) {
  fake().replyAlways("GET", "api.service.test", "/page", test::FakeReply::json(Json::object()));
  HTTP::send({.url = "https://api.service.test/page", .query = {{"n", "1"}}});
  HTTP::send({.url = "https://api.service.test/page", .query = {{"n", "2"}}});

  const auto sent = fake().requests();
  ASSERT_EQ(sent.size(), 2u);
  // The client's port belongs to its connection, so the same port on both requests shows that the
  // second one did not open a new connection.
  EXPECT_EQ(sent[0].clientPort, sent[1].clientPort);
}

TEST_F(HttpSendTest, ConcurrentRequestsEachGetTheirOwnReply) {
  constexpr int kRequests = 12;
  for (int i = 0; i < kRequests; ++i) {
    // Each path answers with its own number, so a reply handed to the wrong caller would show up
    // as a wrong id.
    fake().reply("GET", "api.service.test", "/item/" + std::to_string(i), test::FakeReply::json({{"id", i}}));
  }
  std::vector<std::future<HTTPResponse>> pending;
  for (int i = 0; i < kRequests; ++i) {
    // The index is captured by value because the loop goes on changing it while the tasks run.
    pending.push_back(std::async(std::launch::async, [i] {
      return HTTP::send({.url = "https://api.service.test/item/" + std::to_string(i)});
    }));
  }
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(pending[i].get().object()["id"], i);
}

TEST(HttpResponseTest, JsonReadersAcceptAnyValueButObjectWantsAnObject) {
  const HTTPResponse number{200, "42", {}};
  EXPECT_EQ(number.json(), 42);
  const HTTPResponse object{200, R"( {"a":[1]} )", {}};
  EXPECT_EQ(object.object()["a"][0], 1);

  // Valid JSON of the wrong shape and text that is not JSON at all give different messages, though
  // both are provider errors.
  const MorviError notObject = test::thrownError([] { HTTPResponse{200, "[1,2]", {}}.object(); });
  EXPECT_EQ(notObject.kind(), Kind::provider);
  EXPECT_EQ(notObject.message(), "The provider sent an unexpected reply.");
  for (const std::string body : {"<html>", "", "{\"a\":"}) {
    SCOPED_TRACE(body);
    // The plus turns each lambda into a plain function pointer; otherwise the two would have
    // different types and could not share one list.
    for (const auto& read : {+[](const HTTPResponse& r) { r.json(); }, +[](const HTTPResponse& r) { r.object(); }}) {
      const MorviError error = test::thrownError([&] { read(HTTPResponse{200, body, {}}); });
      EXPECT_EQ(error.kind(), Kind::provider);
      EXPECT_EQ(error.message(), "The provider sent a reply that is not JSON.");
    }
  }
}

TEST(HttpResponseTest, AReplyNestedDeeperThanTheLimitIsAnUnexpectedReply) {
  // The brackets balance, so the text is well-formed JSON and its depth of 100000 is the sole
  // reason to refuse it. That is why the message speaks of an unexpected reply and not of one that
  // is not JSON.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const auto& read :
       {+[](const HTTPResponse& r) { r.json(); }, +[](const HTTPResponse& r) { r.object(); }}) {
    const MorviError error = test::thrownError([&] { read(HTTPResponse{200, deep, {}}); });
    EXPECT_EQ(error.kind(), Kind::provider);
    EXPECT_EQ(error.message(), "The provider sent an unexpected reply.");
  }
  const std::string deepError = "{\"error\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Reading the error text must not throw for such a reply; it gives an empty text instead.
  EXPECT_EQ(HTTP::errorText(deepError), "");
}

}  // namespace
}  // namespace morvi
