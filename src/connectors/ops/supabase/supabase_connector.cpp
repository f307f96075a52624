#include "connectors/ops/supabase/supabase_connector.h"

#include <set>

#include "connectors/ops/ops_kit.h"
#include "connectors/ops/supabase/supabase_api.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/metric_def.h"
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

ProviderInfo makeInfo() {
  return {
      .id = "supabase",
      .name = "Supabase",
      .connect = ConnectKind::key,
      .listing = 45,
      .blurb = "API requests by service, unhealthy services and disk use per project",
      .metrics =
          {
              dailyMetric("api_requests", "API requests", MetricUnit::count),
              dailyMetric("rest_requests", "Database API requests", MetricUnit::count),
              dailyMetric("auth_requests", "Auth requests", MetricUnit::count),
              dailyMetric("storage_requests", "Storage requests", MetricUnit::count),
              dailyMetric("realtime_requests", "Realtime requests", MetricUnit::count),
              metric("services_unhealthy", "Unhealthy services", MetricUnit::count, {"total", "realtime"},
                     {.lowerIsBetter = true}),
              stateMetric("disk_used", "Disk used (bytes)", MetricUnit::count),
              stateMetric("disk_used_percent", "Disk used", MetricUnit::percent, {.lowerIsBetter = true}),
          },
      .dimensions = {{.id = "services", .name = "Requests by service", .metrics = {"api_requests"}}},
      .limits = {.minIntervalMinutes = 5, .dailyQuota = std::nullopt, .daily = false},
      .fields = {{.id = "token",
                  .label = "Access token",
                  .placeholder = std::string(kAccessTokenPrefix) + "...",
                  .secret = true}},
      .help =
          "In Supabase open Account, Access tokens and create a scoped token limited to the projects you "
          "want, with read permissions only. A classic token also works, but it is account wide and can do "
          "everything your user can. The Management API has no auth user count or database size, and request "
          "counts reach back seven days; longer ranges build up on this computer.",
      .realtime = true};
}

}  // namespace supabase

const ProviderInfo& SupabaseConnector::info() const {
  static const ProviderInfo built = supabase::makeInfo();
  return built;
}

Connected SupabaseConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::trimmed(fields, "token");
  if (token.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Supabase access token.");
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
