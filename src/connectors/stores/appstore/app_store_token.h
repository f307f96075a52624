#pragma once

// The tokens App Store Connect requests carry: ES256, signed afresh with the team key for every
// series of requests.

#include <string>

#include "core/engine/connector.h"
#include "core/support/signing_key.h"

namespace morvi::appstore {

// The P-256 key of a pasted .p8 text; MorviError invalid when it is none.
SigningKey signingKey(const std::string& p8);
// A token: header {"alg":"ES256","kid","typ":"JWT"}, claims {"aud":"appstoreconnect-v1","exp",
// "iat","iss"} with iat the whole seconds of `now` and exp iat plus the lifetime, signed raw r||s.
std::string jwt(const std::string& issuer, const std::string& keyId, const std::string& p8, double now,
                double lifetime);
// A 15-minute token from the source's key, issuer and key id, at the wall-clock time; MorviError
// auth "The App Store Connect key is missing." when one of them is absent.
std::string token(const FetchContext& ctx);

}  // namespace morvi::appstore
