#pragma once

// The service account a Google Play source signs in as, the signed assertion it trades for an
// access token, and the process-wide cache of those tokens: one exchange per key file and token
// lifetime, shared by every Google Play source. Tokens live in memory only.

#include <array>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/engine/clock.h"
#include "core/support/signing_key.h"

namespace morvi::googleplay {

inline constexpr const char* kTokenName = "Google";
inline constexpr const char* kTokenEndpoint = "https://oauth2.googleapis.com/token";

// The scopes every token asks for: reporting, publisher (reviews) and read-only storage.
inline constexpr std::array<const char*, 3> kScopes = {
    "https://www.googleapis.com/auth/playdeveloperreporting",
    "https://www.googleapis.com/auth/androidpublisher",
    "https://www.googleapis.com/auth/devstorage.read_only",
};

// A Google Cloud service account as its JSON key file names it.
struct ServiceAccount {
  std::string clientEmail;
  std::string privateKey;    // PEM text
  std::string privateKeyId;  // empty when the file names none

  // The token cache's key: two sources with the same key file share one token.
  std::string cacheKey() const { return clientEmail + "|" + privateKeyId; }
};

// The key file's text, trimmed; MorviError invalid for text that is no service-account key.
ServiceAccount serviceAccount(std::string_view text);
// The RSA key of PEM text: a PKCS#1 block as it is, any other unwrapped from PKCS#8.
SigningKey rsaKey(std::string_view pem);
// The RS256 assertion of the JWT-bearer grant, valid one hour from the whole seconds of now.
std::string assertion(const ServiceAccount& account, double now);

class GoogleServiceTokens {
 public:
  explicit GoogleServiceTokens(Clock clock) : clock_(std::move(clock)) {}

  // The one instance the connector uses, on the system clock.
  static GoogleServiceTokens& shared();

  // A token that stays valid for more than two minutes: the held one, else a new one from the
  // JWT-bearer exchange. The lock is not held during the exchange. Throws the exchange's
  // MorviError ("Google" in messages) and changes nothing then.
  std::string token(const ServiceAccount& account, std::stop_token stop = {});
  // Drops the account's token, so the next request exchanges afresh.
  void forget(const ServiceAccount& account);

 private:
  struct Held {
    std::string token;
    double expires = 0;
  };

  Clock clock_;
  std::mutex lock_;
  std::map<std::string, Held> held_;
};

}  // namespace morvi::googleplay
