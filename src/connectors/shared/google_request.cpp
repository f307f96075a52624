#include "connectors/shared/google_request.h"

#include <utility>

#include "core/google/google_oauth.h"

namespace morvi {

GoogleRequester::GoogleRequester(const FetchContext& ctx, std::string service)
    : service_(std::move(service)), token_(GoogleOAuth::accessToken(ctx)), stop_(ctx.stop) {}

HTTPResponse GoogleRequester::call(HTTPRequest request) const {
  request.headers["Authorization"] = "Bearer " + token_;
  request.secretHeaders.insert("Authorization");
  request.stop = stop_;
  return HTTP::call(service_, request);
}

Json GoogleRequester::object(HTTPRequest request) const {
  return call(std::move(request)).object();
}

}  // namespace morvi
