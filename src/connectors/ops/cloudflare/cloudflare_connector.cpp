#include "connectors/ops/cloudflare/cloudflare_connector.h"

#include <cmath>

#include "connectors/ops/cloudflare/cloudflare_api.h"
#include "connectors/ops/cloudflare/cloudflare_catalogue.h"
#include "connectors/ops/ops_kit.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace cloudflare {

constexpr int kListPages = 10;
// The Global API key: 37 lower-case hexadecimal digits.
constexpr size_t kGlobalKeyLength = 37;

bool looksLikeGlobalKey(std::string_view token) {
  if (token.size() != kGlobalKeyLength) return false;
  return token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<RemoteProject> remoteZone(const Json& zone) {
  std::optional<std::string> id = JsonAccess::string(zone, "id");
  std::optional<std::string> name = JsonAccess::string(zone, "name");
  if (!id || !name) return std::nullopt;
  RemoteProject project{.externalId = std::move(*id), .name = *name};
  if (const Json* plan = JsonAccess::dict(zone, "plan"))
    project.detail = JsonAccess::string(*plan, "name").value_or("");
  if (std::optional<std::string> domain = Favicons::host(*name)) project.meta["domain"] = std::move(*domain);
  const Json* account = JsonAccess::dict(zone, "account");
  if (std::optional<std::string> accountId = account ? JsonAccess::string(*account, "id") : std::nullopt) {
    project.meta["account"] = std::move(*accountId);
  }
  return project;
}

}  // namespace cloudflare

const ProviderInfo& CloudflareConnector::info() const {
  return catalogueOf<catalogue_text::cloudflare>();
}

Connected CloudflareConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "token", "Paste a Cloudflare API token.");
  if (cloudflare::looksLikeGlobalKey(token)) {
    throw MorviError(MorviError::Kind::invalid,
                     "That looks like the Global API key, which can change everything in the account. Create "
                     "an API token with Zone, Analytics, Read and Zone, Zone, Read instead.");
  }
  const std::vector<Json> found = cloudflare::zones(token, 1).zones;
  if (found.empty()) {
    throw MorviError(
        MorviError::Kind::invalid,
        "This token sees no zones. Give it Zone, Zone, Read and Zone, Analytics, Read on at least "
        "one zone.");
  }
  const Json* account = JsonAccess::dict(found.front(), "account");
  return {.account = (account ? JsonAccess::string(*account, "name") : std::nullopt).value_or("Cloudflare"),
          .secrets = {{"token", token}},
          .meta = {},
          .note = OpsKit::tokenReads(found.size(), "zone", found.size() == cloudflare::kZonesPerPage)};
}

std::vector<RemoteProject> CloudflareConnector::listProjects(const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", "Cloudflare");
  const cloudflare::ZoneList listed = cloudflare::zones(token, cloudflare::kListPages, ctx.stop);
  std::vector<RemoteProject> projects;
  for (const Json& zone : listed.zones) {
    if (std::optional<RemoteProject> project = cloudflare::remoteZone(zone))
      projects.push_back(std::move(*project));
  }
  CutNote::listing(ctx, listed.cut, projects.size(), listed.total, "zones");
  return projects;
}

std::optional<std::string> CloudflareConnector::dashboardURL(const ProjectRecord& project,
                                                             const SourceRecord&) const {
  const auto account = project.meta.find("account");
  const auto domain = project.meta.find("domain");
  if (account == project.meta.end() || domain == project.meta.end()) return cloudflare::kDashboard;
  return std::string(cloudflare::kDashboard) + HTTP::encode(account->second) + "/" +
         HTTP::encode(domain->second) + "/analytics/traffic";
}

}  // namespace morvi
