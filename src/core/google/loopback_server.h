#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/model/morvi_error.h"
#include "core/support/json_codec.h"

namespace morvi {

// The one-shot listener on 127.0.0.1 that receives the browser's redirect at the end of a Google
// sign-in. One server serves one sign-in: start() it, show the sign-in page, waitForRedirect(),
// then stop().
//
// Connections are served on the server's own thread, each as it becomes readable, so a browser's
// idle preconnection never holds up the redirect. Each is read until its request line has ended
// (at most 16384 bytes, however many pieces they come in) and answered with a minimal HTTP/1.1
// reply that closes it. Connections that stay silent are dropped after a few seconds and only a
// few are kept open at once (a new one pushes out the longest silent), so a crowd of idle
// connections cannot starve the redirect; when accepting fails (no file descriptor left) the
// listener rests a moment instead of spinning on a socket that stays readable. A request whose
// query holds "code" or "error" gets a small page and ends the wait with its query; the page
// reports success only when it carries a code together with the state this sign-in sent, so the
// user is never told "Connected" for a redirect the sign-in will refuse. Every other request gets
// "404 Not Found".
class LoopbackServer {
 public:
  struct Limits {
    double idleSeconds = 5;            // a connection silent this long is dropped
    size_t maxConnections = 32;        // open at once
    double acceptPauseSeconds = 0.25;  // rest after a failed accept
  };

  explicit LoopbackServer(std::string expectedState);
  // Tests shorten the limits rather than wait them out.
  LoopbackServer(std::string expectedState, Limits limits);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Opens the listener on a port the system picks and returns that port. Throws MorviError
  // (network) "Could not open a local port for sign-in (<reason>)." Call once.
  uint16_t start();
  // The query of the first redirect that carried "code" or "error", also when it came before the
  // wait began. Throws MorviError (auth) "Google sign-in timed out. Try again." when none came
  // within the time-out (seconds); later redirects then change nothing.
  StringMap waitForRedirect(double timeout);
  // Ends the wait at once with `reason` unless a redirect came first; later redirects then change
  // nothing. Any thread.
  void cancel(const MorviError& reason);
  // Closes the listener and every open connection and ends the server's thread. Safe to repeat.
  void stop();
  // How many times accepting a connection has failed.
  int acceptFailures() const { return acceptFailures_; }

 private:
  struct Connection;

  void run();
  // Reads what has arrived; false when the connection is done with and is to be closed.
  bool receive(Connection& connection);
  void serve(Connection& connection);
  // Keeps the first redirect's query and wakes the waiter; later ones change nothing.
  void finish(StringMap query);

  const std::string expectedState_;
  const Limits limits_;
  std::atomic<int> acceptFailures_ = 0;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<std::variant<StringMap, MorviError>> result_;
};

}  // namespace morvi
