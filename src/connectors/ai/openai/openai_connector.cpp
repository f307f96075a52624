#include "connectors/ai/openai/openai_connector.h"

#include "connectors/ai/ai_source.h"
#include "connectors/ai/openai/openai_api.h"
#include "connectors/ai/openai/openai_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::openai {

constexpr const char* kAdminKeyPrefix = "sk-admin-";
constexpr const char* kProjectKeyPrefix = "sk-proj-";
constexpr const char* kServiceAccountKeyPrefix = "sk-svcacct-";
constexpr const char* kProjectsPath = "/v1/organization/projects";

}  // namespace morvi::openai

namespace morvi {

const ProviderInfo& OpenAIConnector::info() const {
  return catalogueOf<catalogue_text::openai>();
}

Connected OpenAIConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::filledIn(fields, "key", "Paste an OpenAI Admin key.");
  if (key.starts_with(openai::kProjectKeyPrefix) || key.starts_with(openai::kServiceAccountKeyPrefix)) {
    throw MorviError(
        MorviError::Kind::invalid,
        "That is a project API key, which cannot read organisation usage. Create an Admin key under "
        "Organization settings, Admin keys.");
  }
  try {
    HTTP::call(openai::kName, {.url = std::string(openai::kBase) + openai::kProjectsPath,
                               .headers = openai::headers(key),
                               .query = {{"limit", "1"}}});
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::auth) throw;
    throw MorviError(MorviError::Kind::auth,
                     "OpenAI refused this key. Organisation usage needs an Admin key, not a normal API key.");
  }
  return {.account = "OpenAI organisation",
          .secrets = {{"key", key}},
          .meta = {},
          .note = "Reads usage, costs and the project list only."};
}

std::vector<RemoteProject> OpenAIConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", openai::kName);
  const Json body = getJsonObject({.service = openai::kName,
                                   .url = std::string(openai::kBase) + openai::kProjectsPath,
                                   .headers = openai::headers(key),
                                   .query = {{"limit", "100"}},
                                   .stop = ctx.stop});
  std::vector<RemoteProject> projects{
      domainProject(openai::kWholeOrganisation, "OpenAI", "Whole organisation", openai::kDomain)};
  for (const Json& item : JsonAccess::array(body, "data")) {
    const auto id = JsonAccess::string(item, "id");
    if (!id) continue;
    projects.push_back(
        domainProject(*id, JsonAccess::string(item, "name").value_or(*id), "Project", openai::kDomain));
  }
  notePageCut(ctx, body, projects.size() - 1, "projects");
  return projects;
}

std::optional<std::string> OpenAIConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://platform.openai.com/usage";
}

}  // namespace morvi
