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
// judge the redirect, conclude() with the outcome, then stop().
//
// Connections are served on the server's own thread, each as it becomes readable, so a browser's
// idle preconnection never holds up the redirect. Each is read until its headers have ended (at
// most 16384 bytes, however many pieces they come in) and answered with a minimal HTTP/1.1 reply
// that closes it. Only requests addressed to this server ("Host: 127.0.0.1:<port>") are served,
// so a web page that reaches the port under another name (DNS rebinding) gets "400 Bad Request".
// Connections that stay silent are dropped after a few seconds and only a few are kept open at
// once (a new one pushes out the longest silent), so a crowd of idle connections cannot starve the
// redirect; when accepting fails (no file descriptor left) the listener rests a moment instead of
// spinning on a socket that stays readable.
//
// A request whose query holds "code" or "error" ends the wait with its query; its page waits for
// the sign-in's outcome (conclude), so the browser is told "Connected" only once the code has been
// exchanged and the grant accepted and used, and otherwise why the sign-in was not completed. A sign-in
// that does not conclude within a bound has its page say so. Every other request gets "404 Not
// Found".
class LoopbackServer {
 public:
  struct Limits {
    double idleSeconds = 5;            // a connection silent this long is dropped
    size_t maxConnections = 32;        // open at once
    double acceptPauseSeconds = 0.25;  // rest after a failed accept
    // A redirect waits this long for the outcome before its page says the sign-in is still
    // finishing: longer than a code exchange and the listing of a source's projects usually take.
    double outcomeSeconds = 90;
  };
  // What the browser's page says of the sign-in.
  struct Outcome {
    bool connected = false;
    std::string reason;  // why it was not completed; may be empty
  };

  LoopbackServer();
  // Tests shorten the limits rather than wait them out.
  explicit LoopbackServer(Limits limits);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Opens the listener on a port the system picks and returns that port. Throws MorviError
  // (network) "Could not open a local port for sign-in (<reason>)." Call once.
  uint16_t start();
  // The query of the first redirect that carried "code" or "error", also when it came before the
  // wait began. Throws MorviError (auth) "Google sign-in timed out. Try again." when none came
  // within the time-out (seconds); later redirects then change nothing, and their pages say so.
  StringMap waitForRedirect(double timeout);
  // The sign-in's outcome, for the pages of the redirects waiting for it and of any that come
  // later. The first outcome stays. Any thread.
  void conclude(Outcome outcome);
  // Ends the sign-in with `reason`: the wait at once unless a redirect came first, and the pages
  // of the redirects unless an outcome was concluded first. Any thread.
  void cancel(const MorviError& reason);
  // Answers the redirects still waiting for an outcome (not completed, unless one was concluded),
  // then closes the listener and every connection and ends the server's thread. Safe to repeat.
  void stop();
  // How many times accepting a connection has failed.
  int acceptFailures() const { return acceptFailures_; }

 private:
  struct Connection;

  void run();
  // Reads what has arrived; false when the connection is done with and is to be closed.
  bool receive(Connection& connection);
  void serve(Connection& connection);
  // Sends a redirect that waited for the outcome its page.
  void answerHeld(Connection& connection, const std::string& page);
  // The page of the concluded outcome; none while the outcome is open.
  std::optional<std::string> concludedPage();
  // Keeps the first redirect's query and wakes the waiter; later ones change nothing.
  void finish(StringMap query);
  // Under mutex_.
  void concludeLocked(const Outcome& outcome);
  void wakeLocked();

  const Limits limits_;
  std::atomic<int> acceptFailures_ = 0;
  std::atomic<bool> stopping_ = false;
  std::string authority_;  // "127.0.0.1:<port>"
  int listener_ = -1;
  int wakeRead_ = -1;
  std::thread thread_;

  std::mutex mutex_;
  int wakeWrite_ = -1;  // written under mutex_, so stop() can close it
  std::condition_variable answered_;
  std::optional<std::variant<StringMap, MorviError>> result_;
  std::optional<std::string> page_;  // of the concluded outcome
};

}  // namespace morvi
