#include "connectors/analytics/fathom/fathom_connector.h"

#include "connectors/analytics/fathom/fathom_api.h"
#include "connectors/analytics/fathom/fathom_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi {

const ProviderInfo& FathomConnector::info() const {
  return catalogueOf<catalogue_text::fathom>();
}

Connected FathomConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "key", "Paste a Fathom API token.");
  const std::vector<Json> listed = fathom::sites(token).items;
  const size_t count = listed.size();
  if (count == 0) {
    throw MorviError(MorviError::Kind::invalid,
                     "This token cannot see any site. Create one with the permission All sites, read only.");
  }
  const std::string account = count == 1 ? JsonAccess::string(listed.front(), "name").value_or("Fathom")
                                         : "Fathom (" + std::to_string(count) + " sites)";
  return {.account = account,
          .secrets = {{"key", token}},
          .meta = {},
          .note = "Token can read " + std::to_string(count) + " site" + (count == 1 ? "" : "s") + "."};
}

std::vector<RemoteProject> FathomConnector::listProjects(const FetchContext& ctx) const {
  const std::string& token = requiredSecret(ctx, "key", fathom::kMissingToken);
  std::vector<RemoteProject> projects;
  const ListedItems listed = fathom::sites(token, ctx.stop);
  for (const Json& site : listed.items) {
    const auto id = JsonAccess::string(site, "id");
    if (!id) continue;
    RemoteProject remote{
        .externalId = *id, .name = JsonAccess::string(site, "name").value_or(*id), .detail = *id};
    if (auto host = Favicons::host(remote.name)) remote.meta = {{"domain", *host}};
    projects.push_back(std::move(remote));
  }
  CutNote::listing(ctx, listed.cut, projects.size(), std::nullopt, "sites");
  return projects;
}

std::optional<std::string> FathomConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return std::string(fathom::kApp) + "/";
}

}  // namespace morvi
