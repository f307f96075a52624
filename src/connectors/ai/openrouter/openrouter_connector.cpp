#include "connectors/ai/openrouter/openrouter_connector.h"

#include "connectors/ai/ai_source.h"
#include "connectors/ai/openrouter/openrouter_api.h"
#include "connectors/ai/openrouter/openrouter_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::openrouter {

bool isTrue(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace morvi::openrouter

namespace morvi {

const ProviderInfo& OpenRouterConnector::info() const {
  return catalogueOf<catalogue_text::openrouter>();
}

Connected OpenRouterConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::filledIn(fields, "key", "Paste an OpenRouter key.");
  if (!key.starts_with(openrouter::kKeyPrefix)) {
    throw MorviError(MorviError::Kind::invalid,
                     std::string("That does not look like an OpenRouter key. They start with ") +
                         openrouter::kKeyPrefix + ".");
  }

  const Json details = openrouter::keyInfo(key);
  const bool management =
      openrouter::isTrue(details, "is_management_key") || openrouter::isTrue(details, "is_provisioning_key");
  return {.account = "OpenRouter",
          .secrets = {{"key", key}},
          .meta = {{"management", management ? "1" : "0"}},
          .note = management
                      ? "Management key: balance, daily spend, tokens and models."
                      : "Normal key: only this key's usage and limit. Use a management key for the balance "
                        "and daily activity."};
}

std::vector<RemoteProject> OpenRouterConnector::listProjects(const FetchContext& ctx) const {
  return {domainProject("account", "OpenRouter",
                        openrouter::isManagement(ctx.source) ? "Whole account" : "This key only",
                        openrouter::kDomain)};
}

std::optional<std::string> OpenRouterConnector::dashboardURL(const ProjectRecord&,
                                                             const SourceRecord&) const {
  return openrouter::kActivityPage;
}

}  // namespace morvi
