#include "connectors/ai/openai/openai_connector.h"

#include "connectors/ai/ai_source.h"
#include "connectors/ai/openai/openai_api.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/metric_def.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::openai {

constexpr const char* kAdminKeyPrefix = "sk-admin-";
constexpr const char* kProjectKeyPrefix = "sk-proj-";
constexpr const char* kServiceAccountKeyPrefix = "sk-svcacct-";
constexpr const char* kProjectsPath = "/v1/organization/projects";

ProviderInfo makeInfo() {
  return {
      .id = "openai",
      .name = "OpenAI API",
      .connect = ConnectKind::key,
      .listing = 4,
      .blurb = "API tokens, requests and cost by day, by model, for the organisation or one project",
      .metrics =
          {
              dailyMetric("tokens", "Tokens", MetricUnit::tokens),
              dailyMetric("cost", "Cost", MetricUnit::currency, {.sensitive = true}),
              dailyMetric("tokens_in", "Input tokens", MetricUnit::tokens),
              dailyMetric("tokens_out", "Output tokens", MetricUnit::tokens),
              dailyMetric("tokens_cache", "Cached input tokens", MetricUnit::tokens),
              dailyMetric("messages", "Requests", MetricUnit::count),
          },
      .dimensions =
          {
              {.id = "models", .name = "By model", .metrics = {"tokens", "messages"}},
              {.id = "line_items", .name = "Cost by line item", .metrics = {"cost"}},
          },
      .limits = {.minIntervalMinutes = 10},
      .fields = {{.id = "key",
                  .label = "Admin key",
                  .placeholder = std::string(kAdminKeyPrefix) + "...",
                  .secret = true}},
      .help =
          "An organisation owner creates an Admin key at "
          "platform.openai.com/settings/organization/admin-keys. A project or user API key cannot read "
          "organisation usage. Admin keys have no read-only variant, and Morvilane only ever reads usage, "
          "costs and the project list with it. Token counts cover chat and responses calls (the completions "
          "usage report).",
  };
}

}  // namespace morvi::openai

namespace morvi {

const ProviderInfo& OpenAIConnector::info() const {
  static const ProviderInfo info = openai::makeInfo();
  return info;
}

Connected OpenAIConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste an OpenAI Admin key.");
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
  return projects;
}

std::optional<std::string> OpenAIConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://platform.openai.com/usage";
}

}  // namespace morvi
