#include "connectors/shared/provider_failure.h"

#include <string>

#include "core/support/http_failure.h"

namespace morvi {

MorviError statusFailure(std::string_view name, const HTTPResponse& response) {
  const std::string text = HTTP::errorText(response.data);
  const std::string ending = text.empty() ? "." : ": " + text;
  switch (response.status) {
    case 401:
    case 403:
      return MorviError(MorviError::Kind::auth, std::string(name) + " refused the credentials" + ending);
    case 429:
      return MorviError(MorviError::Kind::rateLimited, std::string(name) + " is rate limiting requests.",
                        HTTP::retryAfter(response.headers));
    default:
      return MorviError(MorviError::Kind::provider,
                        std::string(name) + " answered " + std::to_string(response.status) + ending);
  }
}

}  // namespace morvi
