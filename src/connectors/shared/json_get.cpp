#include "connectors/shared/json_get.h"

#include "connectors/shared/refused_request.h"
#include "core/model/morvi_error.h"

namespace morvi {

namespace JsonGetting {

HTTPResponse sent(const JsonGet& get) {
  return callRefusable(get.service,
                       {.url = get.url, .headers = get.headers, .query = get.query, .stop = get.stop});
}

}  // namespace JsonGetting

Json getJsonObject(const JsonGet& get) {
  return JsonGetting::sent(get).object();
}

Json getJsonArray(const JsonGet& get) {
  Json reply = JsonGetting::sent(get).json();
  if (!reply.is_array())
    throw MorviError(MorviError::Kind::provider, "The provider sent an unexpected reply.");
  return reply;
}

}  // namespace morvi
