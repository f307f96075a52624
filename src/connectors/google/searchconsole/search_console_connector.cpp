#include "connectors/google/searchconsole/search_console_connector.h"

#include <algorithm>

#include "connectors/google/searchconsole/search_console_api.h"
#include "connectors/google/searchconsole/search_console_catalogue.h"
#include "connectors/google/without_every.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/google_request.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi::searchconsole {

namespace J = JsonAccess;

constexpr std::string_view kDomainPrefix = "sc-domain:";

// The site address as people write it: no scheme, no final "/"; a Domain property reads
// "example.com (domain)", apart from the URL-prefix property of the same site.
std::string displayName(const std::string& address) {
  std::string site = withoutEvery(withoutEvery(withoutEvery(address, kDomainPrefix), "https://"), "http://");
  if (site.ends_with('/')) site.pop_back();
  if (address.starts_with(kDomainPrefix)) site += " (domain)";
  return site;
}

RemoteProject siteProject(const std::string& site) {
  RemoteProject project{.externalId = site,
                        .name = displayName(site),
                        .detail = site.starts_with(kDomainPrefix) ? "Domain property" : "URL prefix",
                        .meta = {}};
  if (auto host = Favicons::host(site)) project.meta["domain"] = std::move(*host);
  return project;
}

}  // namespace morvi::searchconsole

namespace morvi {

const ProviderInfo& SearchConsoleConnector::info() const {
  return catalogueOf<catalogue_text::search_console>();
}

std::vector<RemoteProject> SearchConsoleConnector::listProjects(const FetchContext& ctx) const {
  const GoogleRequester google(ctx, searchconsole::kName);
  const Json reply = google.object({.url = searchconsole::kSites});
  std::vector<RemoteProject> projects;
  for (const Json& entry : JsonAccess::array(reply, "siteEntry")) {
    const auto site = JsonAccess::string(entry, "siteUrl");
    if (!site || JsonAccess::string(entry, "permissionLevel") == "siteUnverifiedUser") continue;
    projects.push_back(searchconsole::siteProject(*site));
  }
  std::ranges::stable_sort(projects, {}, &RemoteProject::name);
  return projects;
}

std::optional<std::string> SearchConsoleConnector::dashboardURL(const ProjectRecord& project,
                                                                const SourceRecord&) const {
  return std::string(searchconsole::kWebReport) + "?resource_id=" + HTTP::encode(project.externalId);
}

}  // namespace morvi
