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

}  // namespace morvi::Launch
