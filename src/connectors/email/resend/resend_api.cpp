#include "connectors/email/resend/resend_api.h"

#include <utility>

#include "connectors/shared/bearer_auth.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::resend {

HTTPRequest domainsRequest(const std::string& key, std::stop_token stop) {
  return {.url = std::string(kBase) + kDomainsPath, .headers = bearerAuth(key), .stop = std::move(stop)};
}

const std::map<std::string, std::string>& counters() {
  static const std::map<std::string, std::string> table{
      {"sent", "sent"},
      {"delivered", "delivered"},
      {"opens", "unique_opened"},
      {"clicks", "unique_clicked"},
      {"bounces", "bounced"},
      {"complaints", "complained"},
      {"unsubscribes", "unsubscribed"},
  };
  return table;
}

std::vector<Json> domains(const std::string& key, std::stop_token stop) {
  const Json reply = HTTP::call(kName, domainsRequest(key, std::move(stop))).object();
  std::vector<Json> found;
  for (const Json& domain : JsonAccess::array(reply, "data")) found.push_back(domain);
  return found;
}

Json metrics(const std::string& key, QueryItems query, std::stop_token stop) {
  const HTTPResponse response = HTTP::send({.url = std::string(kBase) + "/emails/metrics",
                                            .headers = bearerAuth(key),
                                            .query = std::move(query),
                                            .stop = std::move(stop)});
  if (response.status == 404) {
    throw MorviError(MorviError::Kind::invalid,
                     "This Resend account does not offer email metrics, which is where Morvilane reads its "
                     "figures. Resend opens its metrics to some accounts only: ask Resend to turn them on "
                     "for your team, then connect again.");
  }
  if (response.status < 200 || response.status > 299) throw HTTP::failure(kName, response);
  return response.object();
}

}  // namespace morvi::resend
