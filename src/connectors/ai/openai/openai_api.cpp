#include "connectors/ai/openai/openai_api.h"

#include "connectors/shared/bearer_auth.h"
#include "core/support/numbers.h"

namespace morvi::openai {

StringMap headers(const std::string& key) {
  return bearerAuth(key);
}

QueryItems span(double start, double end, const std::string& pageSize, const std::string& externalId,
                const std::string& groupBy) {
  QueryItems items;
  // An instant the checked conversion refuses has no whole-second form; the item is left out.
  if (const auto seconds = Numbers::toInt64(start))
    items.emplace_back("start_time", std::to_string(*seconds));
  if (const auto seconds = Numbers::toInt64(end)) items.emplace_back("end_time", std::to_string(*seconds));
  items.emplace_back("bucket_width", "1d");
  items.emplace_back("limit", pageSize);
  if (externalId != kWholeOrganisation) items.emplace_back("project_ids", externalId);
  items.emplace_back("group_by", groupBy);
  return items;
}

}  // namespace morvi::openai
