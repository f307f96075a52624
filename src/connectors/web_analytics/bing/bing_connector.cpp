#include "connectors/web_analytics/bing/bing_connector.h"

#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "connectors/web_analytics/bing/bing_api.h"
#include "connectors/web_analytics/bing/bing_catalogue.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace bing {

constexpr const char* kSearchPerformance = "https://www.bing.com/webmasters/searchperf";

void eraseAll(std::string& text, std::string_view part) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
    text.erase(at, part.size());
}

// The site address as people write it: without its scheme and final "/".
std::string siteName(std::string address) {
  eraseAll(address, "https://");
  eraseAll(address, "http://");
  if (address.ends_with('/')) address.pop_back();
  return address;
}

}  // namespace bing

const ProviderInfo& BingConnector::info() const {
  return catalogueOf<catalogue_text::bing>();
}

Connected BingConnector::connect(const StringMap& fields) const {
  const std::string key =
      FormFields::filledIn(fields, "apikey", "Paste the API key from Bing Webmaster Tools.");
  const size_t sites = bing::get("GetUserSites", key, std::nullopt).size();
  return {.account = "Bing Webmaster",
          .secrets = {{"apikey", key}},
          .meta = {},
          .note = "Key works. " + std::to_string(sites) + " site" + (sites == 1 ? "" : "s") + " found."};
}

std::vector<RemoteProject> BingConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = requiredSecret(ctx, "apikey", bing::kMissingKey);
  std::vector<RemoteProject> projects;
  for (const Json& site : bing::get("GetUserSites", key, std::nullopt, ctx.stop)) {
    const auto address = JsonAccess::string(site, "Url");
    if (!address) continue;
    const auto verified = site.find("IsVerified");
    const bool unverified = verified != site.end() && verified->is_boolean() && !verified->get<bool>();
    RemoteProject project{.externalId = *address,
                          .name = bing::siteName(*address),
                          .detail = unverified ? "Not verified" : "",
                          .meta = {}};
    if (auto host = Favicons::host(*address)) project.meta.emplace("domain", std::move(*host));
    projects.push_back(std::move(project));
  }
  return projects;
}

std::optional<std::string> BingConnector::dashboardURL(const ProjectRecord& project,
                                                       const SourceRecord&) const {
  return std::string(bing::kSearchPerformance) + "?siteUrl=" + HTTP::encode(project.externalId);
}

}  // namespace morvi
