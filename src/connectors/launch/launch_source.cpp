#include "connectors/launch/launch_source.h"

#include "connectors/shared/required_secret.h"

namespace morvi::Launch {

const std::string& requiredToken(const FetchContext& ctx, std::string_view providerName) {
  return requiredSecret(ctx, "token", "The " + std::string(providerName) + " token is missing.");
}

}  // namespace morvi::Launch
