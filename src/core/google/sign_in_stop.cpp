#include "core/google/sign_in_stop.h"

#include "core/google/loopback_server.h"
#include "core/model/morvi_error.h"

namespace morvi::GoogleOAuth {

namespace {

MorviError stoppedError() {
  return MorviError(MorviError::Kind::auth, "Google sign-in was stopped.");
}

}  // namespace

void SignInStop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (server_) server_->cancel(stoppedError());
  }
  // Outside the lock: the requests' stop callbacks run in this call.
  source_.request_stop();
}

bool SignInStop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void SignInStop::check() const {
  if (stopped()) throw stoppedError();
}

void SignInStop::watch(LoopbackServer* server) {
  std::lock_guard lock(mutex_);
  server_ = server;
  if (stopped_ && server_) server_->cancel(stoppedError());
}

}  // namespace morvi::GoogleOAuth
