#include "connectors/social/instagram/instagram_graph_call.h"

#include <optional>
#include <string>

#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::instagram {

std::optional<double> errorCode(const HTTPResponse& response) {
  const std::optional<Json> body = JsonCodec::parse(response.data);
  if (!body || !body->is_object()) return std::nullopt;
  const Json* error = JsonAccess::dict(*body, "error");
  return error ? JsonAccess::number(*error, "code") : std::nullopt;
}

HTTPResponse graphCall(std::string_view name, const HTTPRequest& request) {
  HTTPResponse response = HTTP::send(request);
  const std::optional<double> code = errorCode(response);
  if (code == 190 || code == 102) {
    throw MorviError(MorviError::Kind::auth, std::string(name) +
                                                 " refused the access token: it has expired or was revoked. "
                                                 "Connect this source again.");
  }
  if (code == 4 || code == 17 || code == 32 || code == 613) {
    throw MorviError(MorviError::Kind::rateLimited, std::string(name) + " is rate limiting requests.",
                     HTTP::retryAfter(response.headers));
  }
  if (response.status < 200 || response.status > 299) throw HTTP::failure(name, response);
  return response;
}

}  // namespace morvi::instagram
