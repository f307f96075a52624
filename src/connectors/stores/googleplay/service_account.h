#pragma once

// A Google Cloud service account as its JSON key file names it.

#include <string>

namespace morvi {

struct GooglePlayServiceAccount {
  std::string clientEmail;
  std::string privateKey;    // PEM text
  std::string privateKeyId;  // empty when the file names none

  // The token cache's key: two sources with the same key file share one token.
  std::string cacheKey() const { return clientEmail + "|" + privateKeyId; }
};

}  // namespace morvi
