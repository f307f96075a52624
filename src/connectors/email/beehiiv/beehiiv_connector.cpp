#include "connectors/email/beehiiv/beehiiv_connector.h"

#include <utility>

#include "connectors/email/beehiiv/beehiiv_api.h"
#include "connectors/email/beehiiv/beehiiv_catalogue.h"
#include "connectors/email/email_history.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {

const ProviderInfo& BeehiivConnector::info() const {
  return catalogueOf<catalogue_text::beehiiv>();
}

Connected BeehiivConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::filledIn(fields, "key", "Paste a Beehiiv API key.");
  const std::vector<Json> found = beehiiv::publications(key).items;
  if (found.empty()) throw MorviError(MorviError::Kind::auth, "This key cannot see any Beehiiv publication.");
  auto account = JsonAccess::string(found.front(), "organization_name");
  if (!account) account = JsonAccess::string(found.front(), "name");
  return {.account = account.value_or("Beehiiv"),
          .secrets = {{"key", key}},
          .meta = {},
          .note = "Key works. " + std::to_string(found.size()) + " publication" +
                  (found.size() == 1 ? "" : "s") + " found."};
}

std::vector<RemoteProject> BeehiivConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", beehiiv::kName);
  std::vector<RemoteProject> projects;
  const ListedItems listed = beehiiv::publications(key, ctx.stop);
  for (const Json& publication : listed.items) {
    const auto id = JsonAccess::string(publication, "id");
    if (!id) continue;
    projects.push_back({.externalId = *id,
                        .name = JsonAccess::string(publication, "name").value_or("Publication"),
                        .detail = JsonAccess::string(publication, "organization_name").value_or(""),
                        .meta = {}});
  }
  CutNote::listing(ctx, listed.cut, projects.size(), listed.total, "publications");
  return projects;
}

std::optional<std::string> BeehiivConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://app.beehiiv.com";
}

}  // namespace morvi
