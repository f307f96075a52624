/*
 * Lists the user's AdSense accounts as projects and supplies the connector's catalogue entry and
 * dashboard address. The listing strips the resource prefix from each account name and stores the
 * account's zone in the metadata, where the later fetch finds it through adsTimeZone to line up
 * its report days.
 */
#include "connectors/ads/adsense/adsense_connector.h"

#include "connectors/ads/ads_account_detail.h"
#include "connectors/ads/adsense/adsense_api.h"
#include "connectors/ads/adsense/adsense_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "core/support/json_access.h"

namespace morvi::adsense {

constexpr const char* kAccountPrefix = "accounts/";

const ProviderInfo& catalogue() {
  return catalogueOf<catalogue_text::adsense>();
}

}  // namespace morvi::adsense

namespace morvi {

const ProviderInfo& AdSenseConnector::info() const {
  return adsense::catalogue();
}

std::vector<RemoteProject> AdSenseConnector::listProjects(const FetchContext& ctx) const {
  const GoogleRequester google(ctx, adsense::kService);
  const Json body = google.object({.url = std::string(adsense::kAPI) + adsense::kVersion + "/accounts"});
  std::vector<RemoteProject> projects;
  for (const Json& account : JsonAccess::array(body, "accounts")) {
    const auto name = JsonAccess::string(account, "name");
    // A bare "accounts/" is refused as well as a foreign name, so the external id is never empty;
    // reports put that id into their address.
    if (!name || !name->starts_with(adsense::kAccountPrefix) ||
        name->size() == std::string_view(adsense::kAccountPrefix).size()) {
      continue;
    }
    const auto state = JsonAccess::string(account, "state");
    // Only an explicit "CLOSED" drops the account; one without a state is still listed.
    if (state == "CLOSED") continue;
    RemoteProject project;
    project.externalId = name->substr(std::string_view(adsense::kAccountPrefix).size());
    // The zone arrives as an object with an "id". Without it the key stays unset, and the fetch
    // falls back to the computer's zone.
    if (const Json* zone = JsonAccess::dict(account, "timeZone")) {
      if (auto id = JsonAccess::string(*zone, "id")) project.meta["timeZone"] = *id;
    }
    project.name = JsonAccess::string(account, "displayName").value_or(project.externalId);
    // An empty part is skipped by accountDetail, so an account in any other state shows its id
    // alone.
    project.detail =
        accountDetail({project.externalId, state == "NEEDS_ATTENTION" ? "needs attention in AdSense" : ""});
    projects.push_back(std::move(project));
  }
  // One page is read; Google names a next page when the user has more accounts than it holds.
  CutNote::listing(ctx, !JsonAccess::string(body, "nextPageToken").value_or("").empty(), projects.size(),
                   std::nullopt, "accounts");
  return projects;
}

std::optional<std::string> AdSenseConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return std::string(adsense::kWeb) + "/adsense/";
}

}  // namespace morvi
