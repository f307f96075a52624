#pragma once

// The fake provider: one loopback HTTP server per test process that stands in for every outside
// service.
//
// The test main starts it before the first test and sets MORVI_HTTP_REWRITE to
// "*=http://127.0.0.1:PORT", so a request the program sends to https://api.stripe.com/v1/x?y=1
// arrives here as GET /api.stripe.com/v1/x?y=1. Loopback addresses are not rewritten.
//
// Typical use in a connector test:
//
//   class StripeTest : public testing::Test {
//    protected:
//     void SetUp() override { fake().reset(); }
//     test::FakeProvider& fake() { return test::FakeProvider::shared(); }
//   };
//
//   fake().reply("GET", "api.stripe.com", "/v1/charges", FakeReply::json({{"data", ...}, {"has_more",
//   true}})); fake().reply("GET", "api.stripe.com", "/v1/charges", FakeReply::json({{"data", ...}}));  //
//   page 2
//   ... run the connector ...
//   const auto sent = fake().requests();
//   EXPECT_EQ(sent[1].query, "limit=100&starting_after=ch_2");
//   EXPECT_EQ(sent[0].header("authorization"), "Bearer sk_test");
//
// The server stands in for the real hosts, so a scripted redirect names places as the real service
// would: Location "/next" stays on the same host, "https://other.test/x" moves to other.test (and
// arrives here as /other.test/x).
//
// Replies are matched by method, host and raw path (as sent, percent-escapes and all, without the
// query). Each route plays its queued replies in order, then its default (replyAlways), then a 404
// whose body says which route had nothing scripted.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "core/support/json_codec.h"

namespace httplib {
class Server;
}

namespace morvi::test {

struct FakeReply {
  int status = 200;
  std::string body;
  StringMap headers;  // Content-Type defaults to application/json
  // Wait this long before answering; reset() cuts the wait short. For slow replies and
  // cancellation: wait for the request with waitForRequests, never with a sleep.
  std::chrono::milliseconds delay{0};
  // Send the status line and headers, then close the connection in the middle of the body: the
  // client sees a transport failure ("No connection to <host>.").
  bool hangUp = false;
  // Send the body this many times over as one chunked reply, then end it; a client that hangs up
  // first cuts it short (see streamEnds). 0: the body goes out once, as usual.
  size_t repeat = 0;

  static FakeReply json(const Json& body, int status = 200);
  static FakeReply text(std::string body, int status = 200);  // text/plain: a reply that is not JSON
  static FakeReply rateLimited(std::string retryAfter);       // 429 with Retry-After
  static FakeReply redirect(std::string location, int status = 302);
  static FakeReply connectionLost();  // hangUp
  // Answers only when the test calls reset() (or the process ends): for cancellation. A test whose
  // client cancels requests lets every one of them arrive first (waitForRequests): a request the
  // server reads only after the test has ended counts as one of a later test's.
  static FakeReply never();
  // The chunk `times` times over, as a stream of type application/octet-stream.
  static FakeReply repeated(std::string chunk, size_t times);
};

struct RecordedRequest {
  std::string method;
  std::string target;  // the raw request target: "/api.stripe.com/v1/x?b=2&a=%20"
  std::string host;    // first path segment of the target: the host the program addressed
  std::string path;    // the rest of the path, raw: "/v1/x" ("/" when empty)
  std::string query;   // the raw text after "?", "" when none
  StringMap headers;   // lower-cased names
  std::string body;
  int clientPort = 0;  // the sender's TCP port: the same for requests sent over one connection

  // The header's value (name in any case), none when it was not sent.
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON; null when it is not JSON.
  Json json() const;
};

class FakeProvider {
 public:
  // The server of this test process (started by the test main).
  static FakeProvider& shared();
  // Starts the shared server and points MORVI_HTTP_REWRITE at it; the test main calls this once,
  // before the first test.
  static void startShared();

  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  // Forgets every scripted reply and recorded request, and ends the waits of delayed replies.
  void reset();

  // Queues one reply for the route; queued replies play in order, one per request.
  void reply(const std::string& method, const std::string& host, const std::string& path, FakeReply reply);
  // The route's reply once its queue is empty.
  void replyAlways(const std::string& method, const std::string& host, const std::string& path,
                   FakeReply reply);
  // The route's reply once its queue is empty, made from each request: for requests a client sends
  // in parallel, which arrive in no fixed order. Called on the server's threads.
  using Responder = std::function<FakeReply(const RecordedRequest&)>;
  void replyBy(const std::string& method, const std::string& host, const std::string& path,
               Responder responder);
  // The route's reply once its queue is empty, made from how many requests it answered before
  // (0 for the first): a listing that goes on, each page with a cursor and items of its own.
  using PageResponder = std::function<FakeReply(int answered)>;
  void replyEachPage(const std::string& method, const std::string& host, const std::string& path,
                     PageResponder responder);

  // Every request since the last reset, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // Waits until at least `count` requests have arrived since the last reset (a generous cap of
  // 30 s keeps a broken test from hanging); false when they did not.
  bool waitForRequests(size_t count) const;
  // Waits until `count` repeated replies have ended since the last reset (30 s at most) and tells
  // for each, in the order they ended, whether the client hung up before the last copy went out.
  std::vector<bool> streamEnds(size_t count) const;

  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:PORT"

  // An address on 127.0.0.1 whose port is bound but not listening: connecting is refused at once.
  static std::string closedPortAddress();

 private:
  FakeProvider();
  using Route = std::tuple<std::string, std::string, std::string>;  // method, host, path
  struct Script {
    std::deque<FakeReply> queued;
    std::optional<FakeReply> always;
    Responder responder;
  };

  FakeReply take(const RecordedRequest& request);
  void waitOut(std::chrono::milliseconds delay);
  void noteStreamEnd(bool cutShort);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<Route, Script> scripts_;
  std::vector<RecordedRequest> requests_;
  std::vector<bool> streamEnds_;
  unsigned long generation_ = 0;
  bool stopping_ = false;
};

}  // namespace morvi::test
