#include "connectors/ops/cloudflare/cloudflare_connector.h"

#include <cmath>

#include "connectors/ops/ops_kit.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

using Kind = MorviError::Kind;

constexpr size_t kZonesPerPage = 50;
constexpr int kListPages = 10;
// The Global API key: 37 lower-case hexadecimal digits.
constexpr size_t kGlobalKeyLength = 37;

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "cloudflare";
  info.listing = 17;
  info.name = "Cloudflare";
  info.connect = ConnectKind::key;
  info.blurb = "Requests, page views, unique visitors, bandwidth, threats and cache ratio per zone";
  info.metrics = {
      OpsKit::metric("requests", "Requests", MetricUnit::count, {"total", "series"}, false),
      OpsKit::metric("pageviews", "Pageviews", MetricUnit::count, {"total", "series"}, false),
      OpsKit::metric("visitors", "Visitors", MetricUnit::count, {"total", "series"}, false),
      OpsKit::metric("bandwidth", "Bandwidth (bytes)", MetricUnit::count, {"total", "series"}, false),
      OpsKit::metric("threats", "Threats", MetricUnit::count, {"total", "series"}, true),
      OpsKit::metric("cache_ratio", "Cached requests", MetricUnit::percent, {"total", "series"}, false),
  };
  info.dimensions = {
      {.id = "countries", .name = "Countries", .metrics = {"requests", "threats", "bandwidth"}}};
  info.limits = {.minIntervalMinutes = 15, .dailyQuota = std::nullopt, .daily = false};
  info.fields = {{.id = "token", .label = "API token", .placeholder = "Paste the token", .secret = true}};
  info.help =
      "In Cloudflare open My profile, API tokens, Create token, Custom token. Add two permissions, Zone, "
      "Analytics, Read and Zone, Zone, Read, and limit Zone resources to the zones you want. The Global API "
      "key is refused on purpose. Visitors are unique IP addresses per day, and history depends on the "
      "zone's plan.";
  info.realtime = false;
  return info;
}

// The number of pages a list has. The published example of the zone list gives "total_count" and
// "per_page" without "total_pages".
std::optional<double> pageCount(const Json& info) {
  if (const std::optional<double> pages = JsonAccess::number(info, "total_pages")) return pages;
  const std::optional<double> total = JsonAccess::number(info, "total_count");
  const double perPage = JsonAccess::number(info, "per_page").value_or(kZonesPerPage);
  if (!total || !(perPage >= 1)) return std::nullopt;
  return std::ceil(*total / perPage);
}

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

}  // namespace

const ProviderInfo& CloudflareConnector::info() const {
  static const ProviderInfo built = makeInfo();
  return built;
}

std::vector<Json> CloudflareConnector::zones(const std::string& token, int maxPages,
                                             const std::stop_token& stop) {
  std::vector<Json> list;
  for (int page = 1;; ++page) {
    const Json reply =
        HTTP::call(kName,
                   {.url = std::string(kApi) + "/zones",
                    .headers = bearerAuth(token),
                    .query = {{"per_page", std::to_string(kZonesPerPage)}, {"page", std::to_string(page)}},
                    .stop = stop})
            .object();
    for (const Json& zone : JsonAccess::array(reply, "result")) list.push_back(zone);
    const Json* info = JsonAccess::dict(reply, "result_info");
    const std::optional<double> totalPages = info ? pageCount(*info) : std::nullopt;
    if (!totalPages || page >= *totalPages || page >= maxPages) return list;
  }
}

Connected CloudflareConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::trimmed(fields, "token");
  if (token.empty()) throw MorviError(Kind::invalid, "Paste a Cloudflare API token.");
  if (looksLikeGlobalKey(token)) {
    throw MorviError(Kind::invalid,
                     "That looks like the Global API key, which can change everything in the account. Create "
                     "an API token with Zone, Analytics, Read and Zone, Zone, Read instead.");
  }
  const std::vector<Json> found = zones(token, 1);
  if (found.empty()) {
    throw MorviError(
        Kind::invalid,
        "This token sees no zones. Give it Zone, Zone, Read and Zone, Analytics, Read on at least "
        "one zone.");
  }
  const Json* account = JsonAccess::dict(found.front(), "account");
  return {.account = (account ? JsonAccess::string(*account, "name") : std::nullopt).value_or("Cloudflare"),
          .secrets = {{"token", token}},
          .meta = {},
          .note = OpsKit::tokenReads(found.size(), "zone", found.size() == kZonesPerPage)};
}

std::vector<RemoteProject> CloudflareConnector::listProjects(const FetchContext& ctx) const {
  const std::string& token = FormFields::required(ctx.secrets, "token", "The Cloudflare token is missing.");
  std::vector<RemoteProject> projects;
  for (const Json& zone : zones(token, kListPages, ctx.stop)) {
    if (std::optional<RemoteProject> project = remoteZone(zone)) projects.push_back(std::move(*project));
  }
  return projects;
}

std::optional<std::string> CloudflareConnector::dashboardURL(const ProjectRecord& project,
                                                             const SourceRecord&) const {
  const auto account = project.meta.find("account");
  const auto domain = project.meta.find("domain");
  if (account == project.meta.end() || domain == project.meta.end()) return kDashboard;
  return std::string(kDashboard) + HTTP::encode(account->second) + "/" + HTTP::encode(domain->second) +
         "/analytics/traffic";
}

}  // namespace morvi
