#include "connectors/shared/required_secret.h"

#include "connectors/shared/form_fields.h"

namespace morvi {

const std::string& requiredSecret(const FetchContext& ctx, const std::string& id, std::string_view message) {
  return FormFields::required(ctx.secrets, id, std::string(message).c_str());
}

const std::string& serviceSecret(const FetchContext& ctx, std::string_view secretId,
                                 std::string_view service) {
  const std::string id(secretId);
  return requiredSecret(ctx, id, "The " + std::string(service) + " " + id + " is missing.");
}

}  // namespace morvi
