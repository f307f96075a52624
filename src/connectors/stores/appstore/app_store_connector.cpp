#include "connectors/stores/appstore/app_store_connector.h"

#include <algorithm>

#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/pager.h"
#include "connectors/stores/appstore/app_store_api.h"
#include "connectors/stores/appstore/app_store_catalogue.h"
#include "connectors/stores/appstore/app_store_token.h"
#include "connectors/stores/store_figures.h"
#include "core/engine/clock.h"
#include "core/support/days.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/pem.h"

namespace morvi::appstore {

constexpr double kConnectLifetime = 900;

bool isLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
bool isUpperAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Groups of 8, 4, 4, 4 and 12 lower-case hexadecimal digits joined by hyphens.
bool isIssuerId(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !isLowerHex(text[i])) return false;
  }
  return true;
}

bool isKeyId(std::string_view text) {
  return text.size() >= 8 && text.size() <= 20 && std::all_of(text.begin(), text.end(), isUpperAlnum);
}

bool isVendorNumber(std::string_view text) {
  return text.size() >= 5 && text.size() <= 12 && std::all_of(text.begin(), text.end(), isDigit);
}

// An app of the app list as a project; none without its id and attributes.
std::optional<RemoteProject> appProject(const Json& app) {
  const auto id = JsonAccess::string(app, "id");
  const Json* attributes = JsonAccess::dict(app, "attributes");
  if (!id || attributes == nullptr) return std::nullopt;
  const auto bundleId = JsonAccess::string(*attributes, "bundleId");
  const auto name = JsonAccess::string(*attributes, "name");
  return RemoteProject{.externalId = *id,
                       .name = name       ? *name
                               : bundleId ? *bundleId
                                          : *id,
                       .detail = bundleId.value_or(""),
                       .meta = {{"sku", JsonAccess::string(*attributes, "sku").value_or("")},
                                {"bundleId", bundleId.value_or("")}}};
}

}  // namespace morvi::appstore

namespace morvi {

const ProviderInfo& AppStoreConnector::info() const {
  return catalogueOf<catalogue_text::app_store>();
}

Connected AppStoreConnector::connect(const StringMap& fields) const {
  const std::string issuer = HTTPAscii::lower(FormFields::trimmed(fields, "issuer"));
  const std::string keyId = upperCode(FormFields::trimmed(fields, "keyId"));
  const std::string p8 = FormFields::trimmed(fields, "p8");
  const std::string vendor = FormFields::trimmed(fields, "vendor");
  if (!appstore::isIssuerId(issuer)) {
    throw MorviError(
        MorviError::Kind::invalid,
        "Paste the Issuer ID from the Team Keys page. Individual keys have none and cannot read sales "
        "reports.");
  }
  if (!appstore::isKeyId(keyId))
    throw MorviError(MorviError::Kind::invalid, "Paste the Key ID of the API key.");
  if (!appstore::isVendorNumber(vendor)) {
    throw MorviError(MorviError::Kind::invalid,
                     "The vendor number is digits only. It is shown in Payments and Financial Reports.");
  }
  const double now = systemClock()();
  const std::string token = appstore::jwt(issuer, keyId, p8, now, appstore::kConnectLifetime);
  const TimeZone zone = Days::currentZone();
  const std::string probeDay = Days::string(Days::add(-2, Days::startOfDay(now, zone), zone), zone);
  std::optional<appstore::DayReport> probe;
  try {
    probe = appstore::report(probeDay, vendor, token);
  } catch (const MorviError& error) {
    if (error.kind() == MorviError::Kind::provider && error.message().find(" 400") != std::string::npos) {
      throw MorviError(MorviError::Kind::invalid,
                       "App Store Connect does not accept that vendor number for this key.");
    }
    throw;
  }
  const auto block = pemBlock(p8);
  const std::string account = probe && probe->developer ? *probe->developer : "App Store Connect " + vendor;
  return {.account = account,
          .secrets = {{"p8", pemArmour("PRIVATE KEY", block ? block->der : std::string())}},
          .meta = {{"issuer", issuer}, {"keyId", keyId}, {"vendor", vendor}},
          .note = "Key works and can read sales reports. Numbers arrive a day late."};
}

std::vector<RemoteProject> AppStoreConnector::listProjects(const FetchContext& ctx) const {
  const std::string bearer = appstore::token(ctx);
  std::vector<RemoteProject> projects = {{.externalId = appstore::kAllApps,
                                          .name = ctx.source.account + " (all apps)",
                                          .detail = "Every app of this vendor",
                                          .meta = {}}};
  // Only the API host may receive the token: a next link anywhere else ends the listing. A key
  // refused the app list (403) still reads sales, so the listing keeps what it had.
  std::optional<double> total;
  const bool cut = readPages(
      {.by = PageBy::link,
       .url = std::string(appstore::kBase) + "/v1/apps",
       .query = {{"fields[apps]", "name,bundleId,sku"}, {"limit", "200"}, {"sort", "name"}},
       .host = appstore::kHost,
       .maxPages = appstore::kMaxAppPages},
      [&](const std::string& url, const QueryItems& query) {
        const HTTPResponse response =
            HTTP::send({.url = url, .headers = appstore::headers(bearer), .query = query, .stop = ctx.stop});
        return response.status == 403 ? Json() : appstore::replyObject(response, "the app list");
      },
      [&](const Json& reply) {
        for (const Json& app : JsonAccess::array(reply, "data")) {
          if (auto project = appstore::appProject(app)) projects.push_back(std::move(*project));
        }
        const Json* meta = JsonAccess::dict(reply, "meta");
        const Json* paging = meta ? JsonAccess::dict(*meta, "paging") : nullptr;
        if (paging) total = JsonAccess::number(*paging, "total");
        const Json* links = JsonAccess::dict(reply, "links");
        return links ? PageStep::to(JsonAccess::string(*links, "next")) : PageStep::end();
      });
  CutNote::listing(ctx, cut, projects.size() - 1, total, "apps");
  return projects;
}

std::optional<std::string> AppStoreConnector::dashboardURL(const ProjectRecord& project,
                                                           const SourceRecord&) const {
  if (project.externalId == appstore::kAllApps) return std::string(appstore::kWebsite) + "/trends";
  return std::string(appstore::kWebsite) + "/apps/" + HTTP::encode(project.externalId) + "/distribution";
}

}  // namespace morvi
