#include "connectors/revenue/revenuecat/revenuecat_connector.h"

#include <algorithm>
#include <array>

#include "connectors/revenue/revenue_figures.h"
#include "connectors/revenue/revenuecat/revenuecat_api.h"
#include "connectors/revenue/revenuecat/revenuecat_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::revenuecat {

constexpr int kMaxPages = 10;

// Sorted, for binary search.
// The currencies the metrics endpoints accept ("currency" of GET .../metrics/overview in
// https://www.revenuecat.com/docs/api-v2/charts-and-metrics), in ascending order; any other is
// refused.
constexpr std::array<std::string_view, 14> kReportingCurrencies = {
    "AUD", "BRL", "CAD", "CHF", "CNY", "EUR", "GBP", "JPY", "KRW", "MXN", "NZD", "PLN", "SEK", "USD",
};

MetricDef metric(std::string id, std::string name, MetricUnit unit) {
  return {.id = std::move(id),
          .name = std::move(name),
          .unit = unit,
          .sensitive = unit == MetricUnit::currency,
          .kinds = {"total"},
          .lowerIsBetter = false};
}

std::optional<RemoteProject> remoteProject(const Json& item) {
  const auto id = JsonAccess::string(item, "id");
  if (!id) return std::nullopt;
  RemoteProject project{.externalId = *id,
                        .name = JsonAccess::string(item, "name").value_or("Project"),
                        .detail = "RevenueCat project",
                        .meta = {}};
  auto icon = JsonAccess::string(item, "icon_url_large");
  if (!icon) icon = JsonAccess::string(item, "icon_url");
  if (icon && icon->starts_with("https://")) project.meta["iconUrl"] = *icon;
  return project;
}

}  // namespace morvi::revenuecat

namespace morvi {

namespace revenuecat {

Json get(const std::string& path, const std::string& key, const QueryItems& query, std::stop_token stop) {
  return getJsonObject({.service = kName,
                        .url = std::string(kBase) + path,
                        .headers = bearerAuth(key),
                        .query = query,
                        .stop = std::move(stop)});
}

std::string reportingCurrency(std::string_view code) {
  return std::ranges::binary_search(kReportingCurrencies, code) ? std::string(code) : "USD";
}

}  // namespace revenuecat

const ProviderInfo& RevenueCatConnector::info() const {
  return catalogueOf<catalogue_text::revenuecat>();
}

ListedItems revenuecat::projects(const std::string& key, std::stop_token stop) {
  ListedItems found;
  found.cut = readPages(
      {.by = PageBy::cursor,
       .url = "/v2/projects",
       .query = {{"limit", "100"}},
       .param = "starting_after",
       .maxPages = revenuecat::kMaxPages},
      [&](const std::string& path, const QueryItems& query) {
        return revenuecat::get(path, key, query, stop);
      },
      [&](const Json& reply) {
        const auto items = JsonAccess::array(reply, "items");
        for (const Json& item : items) found.items.push_back(item);
        if (!JsonAccess::string(reply, "next_page") || items.empty()) return PageStep::end();
        return PageStep::to(JsonAccess::string(items.back().get(), "id"));
      });
  return found;
}

Connected RevenueCatConnector::connect(const StringMap& fields) const {
  using namespace revenuecat;
  const std::string key = FormFields::filledIn(fields, "key", "Paste a RevenueCat secret API key.");
  if (!key.starts_with(revenuecat::kSecretKeyPrefix)) {
    throw MorviError(MorviError::Kind::invalid,
                     "That is not a secret API key. Create a v2 secret key, which starts with " +
                         std::string(revenuecat::kSecretKeyPrefix) +
                         ", under API keys in your RevenueCat project.");
  }
  const std::vector<Json> found = projects(key).items;
  const auto firstId = found.empty() ? std::nullopt : JsonAccess::string(found.front(), "id");
  if (!firstId) throw MorviError(MorviError::Kind::auth, "This key cannot see any RevenueCat project.");
  // Only the status matters: a key without metrics access still connects, with a note saying so.
  const HTTPResponse probe = HTTP::send(
      {.url = std::string(revenuecat::kBase) + "/v2/projects/" + HTTP::encode(*firstId) + "/metrics/overview",
       .headers = bearerAuth(key)});
  return {.account = found.size() == 1 ? JsonAccess::string(found.front(), "name").value_or("RevenueCat")
                                       : "RevenueCat (" + std::to_string(found.size()) + " projects)",
          .secrets = {{"key", key}},
          .meta = {},
          .note = probe.status == 200
                      ? "Key works and can read metrics."
                      : "The key works but cannot read metrics. Give it read access to charts and "
                        "metrics, or the widgets will show an error."};
}

std::vector<RemoteProject> RevenueCatConnector::listProjects(const FetchContext& ctx) const {
  using namespace revenuecat;
  const std::string& key = serviceSecret(ctx, "key", revenuecat::kName);
  std::vector<RemoteProject> offered;
  const ListedItems listed = projects(key, ctx.stop);
  for (const Json& item : listed.items) {
    if (auto project = remoteProject(item)) offered.push_back(std::move(*project));
  }
  CutNote::listing(ctx, listed.cut, offered.size(), std::nullopt, "projects");
  return offered;
}

std::optional<std::string> RevenueCatConnector::dashboardURL(const ProjectRecord&,
                                                             const SourceRecord&) const {
  return "https://app.revenuecat.com/";
}

}  // namespace morvi
