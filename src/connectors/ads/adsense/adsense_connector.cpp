#include "connectors/ads/adsense/adsense_connector.h"

#include "connectors/ads/ads_catalog.h"
#include "connectors/ads/adsense/adsense_api.h"
#include "core/support/json_access.h"

namespace morvi::adsense {

constexpr const char* kAccountPrefix = "accounts/";

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "adsense";
  info.listing = 48;
  info.name = "AdSense";
  info.connect = ConnectKind::googleSignIn;
  info.signInScopes = {"https://www.googleapis.com/auth/adsense.readonly", "openid", "email"};
  info.blurb = "Estimated earnings, page views, RPM and top sites";
  info.metrics = {
      dailyMetric("earnings", "Estimated earnings", MetricUnit::currency, {.sensitive = true}),
      dailyMetric("page_views", "Page views"),
      dailyMetric("impressions", "Impressions"),
      dailyMetric("clicks", "Clicks"),
      dailyMetric("rpm", "Page RPM", MetricUnit::currency, {.sensitive = true}),
      dailyMetric("ctr", "Page click rate", MetricUnit::percent),
  };
  const std::vector<std::string> broken{"earnings", "page_views", "impressions", "clicks"};
  info.dimensions = {{.id = "sites", .name = "Top sites", .metrics = broken},
                     {.id = "countries", .name = "Countries", .metrics = broken}};
  info.limits = {.minIntervalMinutes = 60, .dailyQuota = std::nullopt, .daily = false};
  info.help =
      "Sign in with the Google account that owns your AdSense account. Morvilane asks for read-only access "
      "to "
      "AdSense reports and cannot change anything. Earnings are Google's estimates and can change until the "
      "month is finalised.";
  info.realtime = false;
  return info;
}

const ProviderInfo& catalogue() {
  static const ProviderInfo built = makeInfo();
  return built;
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
    if (!name || !name->starts_with(adsense::kAccountPrefix) ||
        name->size() == std::string_view(adsense::kAccountPrefix).size()) {
      continue;
    }
    const auto state = JsonAccess::string(account, "state");
    if (state == "CLOSED") continue;
    RemoteProject project;
    project.externalId = name->substr(std::string_view(adsense::kAccountPrefix).size());
    if (const Json* zone = JsonAccess::dict(account, "timeZone")) {
      if (auto id = JsonAccess::string(*zone, "id")) project.meta["timeZone"] = *id;
    }
    project.name = JsonAccess::string(account, "displayName").value_or(project.externalId);
    project.detail =
        accountDetail({project.externalId, state == "NEEDS_ATTENTION" ? "needs attention in AdSense" : ""});
    projects.push_back(std::move(project));
  }
  return projects;
}

std::optional<std::string> AdSenseConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return std::string(adsense::kWeb) + "/adsense/";
}

}  // namespace morvi
