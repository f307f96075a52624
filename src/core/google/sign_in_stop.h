#pragma once

#include <mutex>

namespace morvi {

class LoopbackServer;

namespace GoogleOAuth {

// Lets the user give up a Google sign-in from another thread. Stopping ends the wait for the
// browser at once and closes the sign-in's port; a redirect that came anyway is not exchanged, and
// whoever runs the sign-in keeps nothing of it. A sign-in stopped before it starts never opens the
// browser.
class SignInStop {
 public:
  void stop();
  bool stopped() const;
  // Throws MorviError (auth) "Google sign-in was stopped." once stopped.
  void check() const;

  // The server the sign-in waits on, stopped with the sign-in; none once the wait is over.
  void watch(LoopbackServer* server);

 private:
  mutable std::mutex mutex_;
  bool stopped_ = false;
  LoopbackServer* server_ = nullptr;
};

}  // namespace GoogleOAuth
}  // namespace morvi
