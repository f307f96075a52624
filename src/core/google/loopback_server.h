#pragma once

#include <condition_variable>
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
// idle preconnection never holds up the redirect. Each is read once (at most 16384 bytes) and
// answered with a minimal HTTP/1.1 reply that closes it. A request whose query holds "code" or
// "error" gets a small page and ends the wait with its query; the page reports success only when
// it carries a code together with the state this sign-in sent, so the user is never told
// "Connected" for a redirect the sign-in will refuse. Every other request gets "404 Not Found".
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string expectedState);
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
  // Closes the listener and every open connection and ends the server's thread. Safe to repeat.
  void stop();

 private:
  void run();
  void serve(int connection);
  // Keeps the first redirect's query and wakes the waiter; later ones change nothing.
  void finish(StringMap query);

  const std::string expectedState_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<std::variant<StringMap, MorviError>> result_;
};

}  // namespace morvi
