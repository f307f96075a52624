#include "connectors/email/kit/kit_connector.h"

#include <utility>

#include "connectors/email/email_history.h"
#include "connectors/email/kit/kit_api.h"
#include "connectors/email/kit/kit_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {

const ProviderInfo& KitConnector::info() const {
  return catalogueOf<catalogue_text::kit>();
}

Connected KitConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::filledIn(fields, "key", "Paste a Kit API key.");
  const Json reply = kit::get("/account", key, {});
  std::optional<std::string> account;
  if (const Json* holder = JsonAccess::dict(reply, "account")) {
    account = JsonAccess::string(*holder, "name");
    if (!account) account = JsonAccess::string(*holder, "primary_email_address");
  }
  if (!account) {
    if (const Json* user = JsonAccess::dict(reply, "user")) account = JsonAccess::string(*user, "email");
  }
  return {.account = account.value_or("Kit"), .secrets = {{"key", key}}, .meta = {}, .note = "Key works."};
}

std::vector<RemoteProject> KitConnector::listProjects(const FetchContext& ctx) const {
  return {{.externalId = "account", .name = ctx.source.account, .detail = "Kit account", .meta = {}}};
}

std::optional<std::string> KitConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://app.kit.com";
}

}  // namespace morvi
