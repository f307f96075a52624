#include "connectors/shared/google_request.h"

#include <utility>

#include "connectors/shared/refused_request.h"
#include "core/google/google_oauth.h"

namespace morvi {

GoogleRequester::GoogleRequester(const FetchContext& ctx, std::string service)
    : ctx_(ctx), service_(std::move(service)) {
  if (auto stored = GoogleOAuth::storedToken(ctx)) {
    token_ = std::move(*stored);
    // Without a refresh token there is nothing to renew with: the service's own refusal says more.
    renewable_ = ctx.secrets.contains("refresh_token") && ctx.secrets.contains("client_id");
  } else {
    token_ = GoogleOAuth::accessToken(ctx);
  }
}

std::string GoogleRequester::tokenAfterRefusal(const std::string& refused) const {
  std::lock_guard lock(mutex_);
  if (renewable_ && token_ == refused) {
    renewable_ = false;
    token_ = GoogleOAuth::renewedToken(ctx_);
  }
  return token_;
}

HTTPResponse GoogleRequester::send(HTTPRequest request) const {
  std::string token;
  {
    std::lock_guard lock(mutex_);
    token = token_;
  }
  request.secretHeaders.insert("Authorization");
  request.stop = ctx_.stop;
  request.headers["Authorization"] = "Bearer " + token;
  HTTPResponse response = HTTP::send(request);
  if (response.status != 401) return response;
  const std::string renewed = tokenAfterRefusal(token);
  if (renewed == token) return response;
  request.headers["Authorization"] = "Bearer " + renewed;
  return HTTP::send(request);
}

HTTPResponse GoogleRequester::call(HTTPRequest request) const {
  HTTPResponse response = send(std::move(request));
  if (response.status >= 200 && response.status <= 299) return response;
  throwFailure(service_, response);
}

Json GoogleRequester::object(HTTPRequest request) const {
  return call(std::move(request)).object();
}

}  // namespace morvi
