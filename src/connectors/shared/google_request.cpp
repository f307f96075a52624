#include "connectors/shared/google_request.h"

#include <utility>

#include "core/google/google_oauth.h"

namespace morvi {

GoogleRequester::GoogleRequester(const FetchContext& ctx, std::string service)
    : service_(std::move(service)), token_(GoogleOAuth::accessToken(ctx)), stop_(ctx.stop) {}

HTTPResponse GoogleRequester::send(HTTPRequest request) const {
  request.headers["Authorization"] = "Bearer " + token_;
  request.secretHeaders.insert("Authorization");
  request.stop = stop_;
  return HTTP::send(request);
}

HTTPResponse GoogleRequester::call(HTTPRequest request) const {
  HTTPResponse response = send(std::move(request));
  if (response.status >= 200 && response.status <= 299) return response;
  throw HTTP::failure(service_, response);
}

Json GoogleRequester::object(HTTPRequest request) const {
  return call(std::move(request)).object();
}

}  // namespace morvi
