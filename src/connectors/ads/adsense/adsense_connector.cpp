#include "connectors/ads/adsense/adsense_connector.h"

#include "connectors/ads/ads_catalog.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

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
      adsMetric("earnings", "Estimated earnings", MetricUnit::currency, true),
      adsMetric("page_views", "Page views", MetricUnit::count),
      adsMetric("impressions", "Impressions", MetricUnit::count),
      adsMetric("clicks", "Clicks", MetricUnit::count),
      adsMetric("rpm", "Page RPM", MetricUnit::currency, true),
      adsMetric("ctr", "Page click rate", MetricUnit::percent),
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

}  // namespace

const ProviderInfo& AdSenseConnector::info() const {
  static const ProviderInfo info = makeInfo();
  return info;
}

const std::map<std::string, AdsDaily::Ratio>& AdSenseConnector::ratios() {
  static const std::map<std::string, AdsDaily::Ratio> ratios{
      {"rpm", {.top = "earnings", .bottom = "page_views", .scale = 1000}},
      {"ctr", {.top = "clicks", .bottom = "page_views", .scale = 100}},
  };
  return ratios;
}

const std::map<std::string, std::string>& AdSenseConnector::apiMetric() {
  static const std::map<std::string, std::string> metrics{{"earnings", "ESTIMATED_EARNINGS"},
                                                          {"page_views", "PAGE_VIEWS"},
                                                          {"impressions", "IMPRESSIONS"},
                                                          {"clicks", "CLICKS"}};
  return metrics;
}

const std::map<std::string, std::string>& AdSenseConnector::apiDimension() {
  static const std::map<std::string, std::string> dimensions{{"sites", "DOMAIN_NAME"},
                                                             {"countries", "COUNTRY_NAME"}};
  return dimensions;
}

std::vector<RemoteProject> AdSenseConnector::listProjects(const FetchContext& ctx) const {
  const GoogleRequester google(ctx, kService);
  const Json body = google.object({.url = std::string(kAPI) + kVersion + "/accounts"});
  std::vector<RemoteProject> projects;
  for (const Json& account : JsonAccess::array(body, "accounts")) {
    const auto name = JsonAccess::string(account, "name");
    if (!name || !name->starts_with(kAccountPrefix) ||
        name->size() == std::string_view(kAccountPrefix).size()) {
      continue;
    }
    const auto state = JsonAccess::string(account, "state");
    if (state == "CLOSED") continue;
    RemoteProject project;
    project.externalId = name->substr(std::string_view(kAccountPrefix).size());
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
  return std::string(kWeb) + "/adsense/";
}

}  // namespace morvi
