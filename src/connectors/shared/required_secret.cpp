#include "connectors/shared/required_secret.h"

#include "connectors/shared/form_fields.h"

namespace morvi {

const std::string& requiredSecret(const FetchContext& ctx, const std::string& id, std::string_view message) {
  return FormFields::required(ctx.secrets, id, std::string(message).c_str());
}

}  // namespace morvi
