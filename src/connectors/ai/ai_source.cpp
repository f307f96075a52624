#include "connectors/ai/ai_source.h"

#include <optional>
#include <utility>

#include "connectors/shared/cut_note.h"

namespace morvi {

RemoteProject domainProject(std::string externalId, std::string name, std::string detail,
                            std::string domain) {
  return {.externalId = std::move(externalId),
          .name = std::move(name),
          .detail = std::move(detail),
          .meta = {{"domain", std::move(domain)}}};
}

void notePageCut(const FetchContext& ctx, const Json& page, size_t shown, std::string_view items) {
  const auto more = page.find("has_more");
  CutNote::listing(ctx, more != page.end() && *more == true, shown, std::nullopt, items);
}

}  // namespace morvi
