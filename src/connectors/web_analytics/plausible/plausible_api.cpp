#include "connectors/web_analytics/plausible/plausible_api.h"

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/refused_request.h"
#include "connectors/shared/self_hosted_address.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"

namespace morvi::plausible {

std::string base(const StringMap& meta) {
  return SelfHostedAddress::base(FormFields::entry(meta, "base"), kPublicBase);
}

std::vector<Json> query(const std::string& base, const std::string& key, const Json& body,
                        const std::stop_token& stop) {
  const HTTPResponse response = HTTP::send({.method = "POST",
                                            .url = base + "/api/v2/query",
                                            .headers = bearerAuth(key),
                                            .json = body,
                                            .stop = stop});
  // Plausible names an unknown site only inside its 401 text ("Invalid API key or site ID ...").
  if (response.status == 401 &&
      HTTPAscii::lower(HTTP::errorText(response.data)).find("site") != std::string::npos) {
    throw MorviError(MorviError::Kind::auth, "Plausible does not know the site " +
                                                 JsonAccess::string(body, "site_id").value_or("") +
                                                 " for this key.");
  }
  if (response.status < 200 || response.status >= 300) throwFailure(kName, response);
  const Json reply = response.object();
  std::vector<Json> results;
  for (const Json& result : JsonAccess::array(reply, "results")) results.push_back(result);
  return results;
}

}  // namespace morvi::plausible
