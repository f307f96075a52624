#include "connectors/ops/supabase/supabase_connector.h"

#include <set>

#include "connectors/ops/ops_kit.h"
#include "connectors/ops/supabase/supabase_api.h"
#include "connectors/ops/supabase/supabase_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace supabase {

// Supabase's personal access tokens begin with this.
constexpr const char* kAccessTokenPrefix = "sbp_";
// Project API keys: a JSON Web Token (its encoded header begins so), a secret and a publishable key.
constexpr const char* kProjectKeyPrefixes[] = {"eyJ", "sb_secret_", "sb_publishable_"};

}  // namespace supabase

const ProviderInfo& SupabaseConnector::info() const {
  return catalogueOf<catalogue_text::supabase>();
}

Connected SupabaseConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "token", "Paste a Supabase access token.");
  for (const char* prefix : supabase::kProjectKeyPrefixes) {
    if (token.starts_with(prefix)) {
      throw MorviError(
          MorviError::Kind::invalid,
          "That is a project API key, which reads your data itself. Paste an account access token "
          "from Account, Access tokens instead.");
    }
  }
  const std::vector<Json> found = supabase::projects(token);
  std::set<std::string> organisations;
  for (const Json& project : found) {
    if (std::optional<std::string> slug = JsonAccess::string(project, "organization_slug"))
      organisations.insert(*slug);
  }
  return {.account = organisations.size() == 1 ? "Supabase (" + *organisations.begin() + ")" : "Supabase",
          .secrets = {{"token", token}},
          .meta = {},
          .note = OpsKit::tokenReads(found.size(), "project")};
}

std::vector<RemoteProject> SupabaseConnector::listProjects(const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", "Supabase");
  std::vector<RemoteProject> list;
  for (const Json& project : supabase::projects(token, ctx.stop)) {
    std::optional<std::string> ref = JsonAccess::string(project, "ref");
    if (!ref) ref = JsonAccess::string(project, "id");
    if (!ref) continue;
    list.push_back({.externalId = *ref,
                    .name = JsonAccess::string(project, "name").value_or(*ref),
                    .detail = JsonAccess::string(project, "region").value_or("")});
  }
  return list;
}

std::optional<std::string> SupabaseConnector::dashboardURL(const ProjectRecord& project,
                                                           const SourceRecord&) const {
  return std::string(supabase::kWebsite) + "/dashboard/project/" + HTTP::encode(project.externalId);
}

}  // namespace morvi
