#pragma once

// Requests to Google's APIs on behalf of a signed-in Google account: one access token per
// operation, sent as the bearer header, and the failure mapping of HTTP::call under the service's
// own name.

#include <mutex>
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
  GoogleRequester(const GoogleRequester&) = delete;
  GoogleRequester& operator=(const GoogleRequester&) = delete;

  const std::string& service() const { return service_; }

  // Sends the request with the bearer header as call does, and returns the reply whatever its
  // status: for services that read their own error envelope. A 401 to a stored token that had not
  // run out yet (revoked, rotated) renews it once for the whole operation and sends the request
  // once more.
  HTTPResponse send(HTTPRequest request) const;

  // Sends the request (any method, full address, query items, JSON body and extra headers such as
  // "login-customer-id") with "Authorization" = "Bearer " and the token, kept from other hosts on a
  // redirect, and the context's stop token. A status outside 200 to 299 throws the MorviError
  // HTTP::call maps it to with the service's name, a RefusedRequest for a refusal of this request
  // alone (refused_request.h); transport errors pass unchanged.
  HTTPResponse call(HTTPRequest request) const;

  // call, then the body as a JSON object: MorviError provider "The provider sent a reply that is
  // not JSON." or "The provider sent an unexpected reply.".
  Json object(HTTPRequest request) const;

 private:
  // The token to send after `refused` was refused: renewed once, then the same for every caller.
  std::string tokenAfterRefusal(const std::string& refused) const;

  FetchContext ctx_;
  std::string service_;
  mutable std::mutex mutex_;
  mutable std::string token_;
  mutable bool renewable_ = false;  // token_ is the stored one, which the service may refuse early
};

}  // namespace morvi
