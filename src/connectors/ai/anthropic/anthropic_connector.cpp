#include "connectors/ai/anthropic/anthropic_connector.h"

#include "connectors/ai/ai_source.h"
#include "connectors/ai/anthropic/anthropic_api.h"
#include "connectors/ai/anthropic/anthropic_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::anthropic {

// Every Anthropic API key begins with the first; only Admin API keys with the second.
constexpr const char* kApiKeyPrefix = "sk-ant-";
constexpr const char* kAdminKeyPrefix = "sk-ant-admin";

}  // namespace morvi::anthropic

namespace morvi {

const ProviderInfo& AnthropicConnector::info() const {
  return catalogueOf<catalogue_text::anthropic>();
}

Connected AnthropicConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::filledIn(fields, "key", "Paste an Anthropic Admin API key.");
  if (!key.starts_with(anthropic::kAdminKeyPrefix)) {
    if (key.starts_with(anthropic::kApiKeyPrefix)) {
      throw MorviError(
          MorviError::Kind::invalid,
          std::string("That is a normal API key, which cannot read usage. Create an Admin API key (it "
                      "starts with ") +
              anthropic::kAdminKeyPrefix + ") in the Claude Console.");
    }
    throw MorviError(MorviError::Kind::invalid,
                     std::string("That does not look like an Anthropic Admin API key. They start with ") +
                         anthropic::kAdminKeyPrefix + ".");
  }
  const Json organisation = anthropic::getObject("/v1/organizations/me", key, {}, {});
  return {.account = JsonAccess::string(organisation, "name").value_or("Anthropic organisation"),
          .secrets = {{"key", key}},
          .meta = {},
          .note = "Reads the usage and cost reports only."};
}

std::vector<RemoteProject> AnthropicConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", anthropic::kName);
  std::vector<RemoteProject> projects{domainProject(
      anthropic::kWholeOrganisation, ctx.source.account.empty() ? "Anthropic" : ctx.source.account,
      "Whole organisation", anthropic::kDomain)};
  const Json body = anthropic::getObject("/v1/organizations/workspaces", key, {{"limit", "100"}}, ctx.stop);
  for (const Json& item : JsonAccess::array(body, "data")) {
    const auto id = JsonAccess::string(item, "id");
    if (!id) continue;
    projects.push_back(
        domainProject(*id, JsonAccess::string(item, "name").value_or(*id), "Workspace", anthropic::kDomain));
  }
  notePageCut(ctx, body, projects.size() - 1, "workspaces");
  return projects;
}

std::optional<std::string> AnthropicConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://console.anthropic.com/usage";
}

}  // namespace morvi
