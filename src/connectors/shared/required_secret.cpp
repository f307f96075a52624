#include "connectors/shared/required_secret.h"

#include "core/model/morvi_error.h"

namespace morvi {

const std::string& requiredSecret(const FetchContext& ctx, const std::string& id, std::string_view message) {
  const auto found = ctx.secrets.find(id);
  if (found == ctx.secrets.end()) throw MorviError(MorviError::Kind::auth, std::string(message));
  return found->second;
}

}  // namespace morvi
