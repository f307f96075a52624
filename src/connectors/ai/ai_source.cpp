#include "connectors/ai/ai_source.h"

#include <utility>

#include "core/model/morvi_error.h"

namespace morvi {

const std::string& requiredKey(const FetchContext& ctx, std::string_view providerName) {
  const auto found = ctx.secrets.find("key");
  if (found == ctx.secrets.end()) {
    throw MorviError(MorviError::Kind::auth, "The " + std::string(providerName) + " key is missing.");
  }
  return found->second;
}

RemoteProject domainProject(std::string externalId, std::string name, std::string detail,
                            std::string domain) {
  return {.externalId = std::move(externalId),
          .name = std::move(name),
          .detail = std::move(detail),
          .meta = {{"domain", std::move(domain)}}};
}

}  // namespace morvi
