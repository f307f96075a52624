#include "connectors/email/kit/kit_api.h"

#include <utility>

#include "core/support/json_access.h"

namespace morvi::kit {

HTTPResponse send(const std::string& path, const std::string& key, QueryItems query, std::stop_token stop) {
  return HTTP::send({.url = std::string(kBase) + path,
                     .headers = {{"X-Kit-Api-Key", key}},
                     .query = std::move(query),
                     .stop = std::move(stop)});
}

Json get(const std::string& path, const std::string& key, QueryItems query, std::stop_token stop) {
  const HTTPResponse response = send(path, key, std::move(query), std::move(stop));
  if (response.status < 200 || response.status > 299) throw HTTP::failure(kName, response);
  return response.object();
}

std::map<std::string, double> stats(const Json& object) {
  return {{"sent", JsonAccess::number(object, "recipients").value_or(0)},
          {"opens", JsonAccess::number(object, "emails_opened").value_or(0)},
          {"clicks", JsonAccess::number(object, "total_clicks").value_or(0)}};
}

}  // namespace morvi::kit
