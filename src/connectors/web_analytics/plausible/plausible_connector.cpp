#include "connectors/web_analytics/plausible/plausible_connector.h"

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/self_hosted_address.h"
#include "connectors/web_analytics/plausible/plausible_api.h"
#include "connectors/web_analytics/plausible/plausible_catalogue.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"

namespace morvi {

const ProviderInfo& PlausibleConnector::info() const {
  return catalogueOf<catalogue_text::plausible>();
}

Connected PlausibleConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  const std::vector<std::string> sites = FormFields::listItems(FormFields::entry(fields, "sites"));
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Plausible API key.");
  if (sites.empty()) throw MorviError(MorviError::Kind::invalid, "Add at least one site domain.");
  const std::string typedBase(FormFields::entry(fields, "base"));
  SelfHostedAddress::check(typedBase);

  const StringMap meta{{"base", typedBase}, {"sites", FormFields::joinedList(sites)}};
  const std::string address = plausible::base(meta);
  for (const std::string& site : sites) {
    try {
      plausible::query(address, key, {{"site_id", site}, {"metrics", {"visitors"}}, {"date_range", "day"}});
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::provider) throw;
      throw MorviError(MorviError::Kind::invalid,
                       "Plausible does not know the site " + site + " for this key.");
    }
  }
  const size_t count = sites.size();
  return {.account = count == 1 ? sites.front() : "Plausible (" + std::to_string(count) + " sites)",
          .secrets = {{"key", key}},
          .meta = meta,
          .note = "Key works for " + std::to_string(count) + " site" + (count == 1 ? "" : "s") + "."};
}

std::vector<RemoteProject> PlausibleConnector::listProjects(const FetchContext& ctx) const {
  std::vector<RemoteProject> projects;
  for (std::string& site : FormFields::storedList(FormFields::entry(ctx.source.meta, "sites"))) {
    RemoteProject project{.externalId = site, .name = site, .detail = "", .meta = {}};
    if (auto host = Favicons::host(site)) project.meta.emplace("domain", std::move(*host));
    projects.push_back(std::move(project));
  }
  return projects;
}

std::optional<std::string> PlausibleConnector::dashboardURL(const ProjectRecord& project,
                                                            const SourceRecord& source) const {
  return plausible::base(source.meta) + "/" + HTTP::encode(project.externalId);
}

}  // namespace morvi
