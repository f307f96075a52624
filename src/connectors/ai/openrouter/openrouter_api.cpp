#include "connectors/ai/openrouter/openrouter_api.h"

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/json_get.h"
#include "core/support/json_access.h"

namespace morvi::openrouter {

bool isManagement(const SourceRecord& source) {
  const auto it = source.meta.find("management");
  return it != source.meta.end() && it->second == "1";
}

Json keyInfo(const std::string& key, const std::stop_token& stop) {
  const Json body = getJsonObject(
      {.service = "OpenRouter", .url = std::string(kAPI) + "/key", .headers = bearerAuth(key), .stop = stop});
  if (const Json* data = JsonAccess::checkedDict(body, "data")) return *data;
  return Json::object();
}

}  // namespace morvi::openrouter
