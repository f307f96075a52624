#pragma once

// Requests to Google's APIs on behalf of a signed-in Google account: one access token per
// operation, sent as the bearer header, and the failure mapping of HTTP::call under the service's
// own name.

#include <string>

#include "core/engine/connector.h"
#include "core/support/http.h"

namespace morvi {

class GoogleRequester {
 public:
  // Obtains the account's access token once, for every request of this operation; a renewed token
  // reaches the keyring through ctx.saveSecrets. The error of GoogleOAuth::accessToken passes
  // unchanged. `service` names the service in messages ("Google Analytics", "Search Console").
  GoogleRequester(const FetchContext& ctx, std::string service);

  const std::string& service() const { return service_; }

  // Sends the request with the bearer header as call does, and returns the reply whatever its
  // status: for services that read their own error envelope.
  HTTPResponse send(HTTPRequest request) const;

  // Sends the request (any method, full address, query items, JSON body and extra headers such as
  // "login-customer-id") with "Authorization" = "Bearer " and the token, kept from other hosts on a
  // redirect, and the context's stop token. A status outside 200 to 299 throws the MorviError
  // HTTP::call maps it to with the service's name; transport errors pass unchanged.
  HTTPResponse call(HTTPRequest request) const;

  // call, then the body as a JSON object: MorviError provider "The provider sent a reply that is
  // not JSON." or "The provider sent an unexpected reply.".
  Json object(HTTPRequest request) const;

 private:
  std::string service_;
  std::string token_;
  std::stop_token stop_;
};

}  // namespace morvi
