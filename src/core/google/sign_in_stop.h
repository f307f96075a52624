#pragma once

#include <mutex>
#include <stop_token>

namespace morvi {

class LoopbackServer;

namespace GoogleOAuth {

// Lets the user give up a Google sign-in from another thread. Stopping ends the wait for the
// browser at once, closes the sign-in's port and cancels its requests (the code exchange, and the
// listing that follows it); a redirect that came anyway is not exchanged, and whoever runs the
// sign-in keeps nothing of it. A sign-in stopped before it starts never opens the browser.
class SignInStop {
 public:
  void stop();
  bool stopped() const;
  // Throws MorviError (auth) "Google sign-in was stopped." once stopped.
  void check() const;
  // Requested once stopped: for the sign-in's requests.
  std::stop_token token() const { return source_.get_token(); }

  // The server the sign-in waits on, stopped with the sign-in; none once the wait is over.
  void watch(LoopbackServer* server);

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  LoopbackServer* server_ = nullptr;
  std::stop_source source_;
};

}  // namespace GoogleOAuth
}  // namespace morvi
