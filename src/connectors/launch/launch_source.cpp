#include "connectors/launch/launch_source.h"

#include "core/model/morvi_error.h"

namespace morvi::Launch {

const std::string& requiredToken(const FetchContext& ctx, std::string_view providerName) {
  const auto found = ctx.secrets.find("token");
  if (found == ctx.secrets.end()) {
    throw MorviError(MorviError::Kind::auth, "The " + std::string(providerName) + " token is missing.");
  }
  return found->second;
}

std::string commaJoined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

void fillNotOffered(const std::vector<Query>& queries, std::map<std::string, QueryResult>& results,
                    double now) {
  for (const Query& query : queries) {
    const std::string key = query.key();
    if (!results.contains(key))
      results.emplace(key, QueryResult::failed(kNotOffered, MetricUnit::count, now));
  }
}

}  // namespace morvi::Launch
