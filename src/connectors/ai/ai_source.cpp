#include "connectors/ai/ai_source.h"

#include <utility>

#include "connectors/shared/required_secret.h"

namespace morvi {

const std::string& requiredKey(const FetchContext& ctx, std::string_view providerName) {
  return requiredSecret(ctx, "key", "The " + std::string(providerName) + " key is missing.");
}

RemoteProject domainProject(std::string externalId, std::string name, std::string detail,
                            std::string domain) {
  return {.externalId = std::move(externalId),
          .name = std::move(name),
          .detail = std::move(detail),
          .meta = {{"domain", std::move(domain)}}};
}

}  // namespace morvi
