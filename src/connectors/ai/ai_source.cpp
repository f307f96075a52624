#include "connectors/ai/ai_source.h"

#include <utility>

namespace morvi {

RemoteProject domainProject(std::string externalId, std::string name, std::string detail,
                            std::string domain) {
  return {.externalId = std::move(externalId),
          .name = std::move(name),
          .detail = std::move(detail),
          .meta = {{"domain", std::move(domain)}}};
}

}  // namespace morvi
