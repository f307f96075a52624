#pragma once

// The process-wide cache of service-account access tokens: one exchange per key file and token
// lifetime, shared by every Google Play source. Tokens live in memory only.

#include <map>
#include <mutex>
#include <stop_token>
#include <string>

#include "connectors/stores/googleplay/service_account.h"
#include "core/engine/clock.h"

namespace morvi {

class GoogleServiceTokens {
 public:
  explicit GoogleServiceTokens(Clock clock) : clock_(std::move(clock)) {}

  // The one instance the connector uses, on the system clock.
  static GoogleServiceTokens& shared();

  // A token that stays valid for more than two minutes: the held one, else a new one from the
  // JWT-bearer exchange. The lock is not held during the exchange. Throws the exchange's
  // MorviError ("Google" in messages) and changes nothing then.
  std::string token(const GooglePlayServiceAccount& account, std::stop_token stop = {});
  // Drops the account's token, so the next request exchanges afresh.
  void forget(const GooglePlayServiceAccount& account);

 private:
  struct Held {
    std::string token;
    double expires = 0;
  };

  Clock clock_;
  std::mutex lock_;
  std::map<std::string, Held> held_;
};

}  // namespace morvi
