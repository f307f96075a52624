#include "connectors/payments/polar/polar_connector.h"

#include <array>

#include "connectors/payments/payment_kit.h"
#include "connectors/payments/polar/polar_api.h"
#include "connectors/payments/polar/polar_catalogue.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::polar {

constexpr const char* kOrganizations = "/v1/organizations/";

struct Probe {
  const char* name;
  const char* path;
};
constexpr std::array<Probe, 3> kProbes = {{
    {"orders", "/v1/orders/"},
    {"subscriptions", "/v1/subscriptions/"},
    {"customers", "/v1/customers/"},
}};

std::string organizationName(const Json& organization) {
  if (auto name = JsonAccess::string(organization, "name")) return *name;
  return JsonAccess::string(organization, "slug").value_or("Polar");
}

}  // namespace morvi::polar

namespace morvi {

const ProviderInfo& PolarConnector::info() const {
  return catalogueOf<catalogue_text::polar>();
}

polar::Access polar::access(const std::string& token, std::string_view environment) {
  const bool sandbox =
      environment.empty() ? token.find("sandbox") != std::string::npos : environment == polar::kSandboxName;
  return {.base = sandbox ? polar::kSandbox : polar::kProduction, .token = token};
}

polar::Page polar::page(const std::string& path, const Access& access, const QueryItems& query, int number,
                        std::stop_token stop) {
  QueryItems items = {{"limit", "100"}, {"page", std::to_string(number)}};
  items.insert(items.end(), query.begin(), query.end());
  const Json reply = getJsonObject({.service = polar::kName,
                                    .url = access.base + path,
                                    .headers = bearerAuth(access.token),
                                    .query = items,
                                    .stop = std::move(stop)});
  Page page;
  for (const Json& item : JsonAccess::array(reply, "items")) page.items.push_back(item);
  if (const Json* pagination = JsonAccess::dict(reply, "pagination")) {
    if (const auto maxPage = JsonAccess::number(*pagination, "max_page")) {
      page.maxPage = Numbers::toInt64(*maxPage).value_or(1);
    }
  }
  return page;
}

ListingStop polar::walk(const std::string& path, const Access& access, const QueryItems& query,
                        std::stop_token stop, const std::function<void(const Json&)>& take,
                        const std::function<bool()>& done) {
  SeenIds seen;
  for (int number = 1;; ++number) {
    const Page listed = page(path, access, query, number, stop);
    const auto fresh = seen.freshOf(listed.items);
    for (const Json& item : fresh) take(item);
    if (!listed.items.empty() && fresh.empty()) return ListingStop::repeated;
    if (done && done()) return ListingStop::whole;
    if (listed.items.empty() || number >= listed.maxPage) return ListingStop::whole;
    if (number == polar::kPageCap) return ListingStop::cap;
  }
}

Connected PolarConnector::connect(const StringMap& fields) const {
  using namespace polar;
  const std::string token = FormFields::filledIn(fields, "token", "Paste a Polar organization access token.");
  // Tokens of both environments look alike: a token one environment refuses is tried once in the
  // other, and the environment that accepts it is kept.
  Access used = access(token, "");
  Page organizations;
  try {
    organizations = page(kOrganizations, used, {}, 1);
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::auth) throw;
    const Access other =
        access(token, used.base == polar::kSandbox ? polar::kProductionName : polar::kSandboxName);
    try {
      organizations = page(kOrganizations, other, {}, 1);
    } catch (const MorviError&) {
      throw error;
    }
    used = other;
  }
  const bool sandbox = used.base == polar::kSandbox;
  if (organizations.items.empty()) {
    throw MorviError(MorviError::Kind::auth, "This token cannot see any Polar organization.");
  }
  std::vector<std::string> readable;
  std::vector<std::string> unreadable;
  for (const Probe& probe : kProbes) {
    const HTTPResponse response =
        HTTP::send({.url = used.base + probe.path, .headers = bearerAuth(token), .query = {{"limit", "1"}}});
    (response.status == 200 ? readable : unreadable).push_back(probe.name);
  }
  const std::string note = PaymentKit::accessNote(readable, unreadable);
  return {.account = organizationName(organizations.items.front()) + (sandbox ? " (sandbox)" : ""),
          .secrets = {{"token", token}},
          .meta = {{polar::kEnvironment, sandbox ? polar::kSandboxName : polar::kProductionName}},
          .note = note};
}

std::vector<RemoteProject> PolarConnector::listProjects(const FetchContext& ctx) const {
  using namespace polar;
  std::vector<RemoteProject> projects;
  const Access api =
      access(serviceSecret(ctx, "token", kName), FormFields::entry(ctx.source.meta, polar::kEnvironment));
  const Page first = page(kOrganizations, api, {}, 1, ctx.stop);
  for (const Json& organization : first.items) {
    const auto id = JsonAccess::string(organization, "id");
    if (!id) continue;
    const auto website = JsonAccess::string(organization, "website");
    RemoteProject project{.externalId = *id,
                          .name = organizationName(organization),
                          .detail = website.value_or(""),
                          .meta = {{"slug", JsonAccess::string(organization, "slug").value_or("")}}};
    if (const auto host = Favicons::host(website)) project.meta["domain"] = *host;
    projects.push_back(std::move(project));
  }
  CutNote::listing(ctx, first.maxPage > 1, projects.size(), std::nullopt, "organizations");
  return projects;
}

std::optional<std::string> PolarConnector::dashboardURL(const ProjectRecord& project,
                                                        const SourceRecord&) const {
  const std::string_view slug = FormFields::entry(project.meta, "slug");
  return slug.empty() ? std::string(polar::kDashboard)
                      : std::string(polar::kDashboard) + "/" + HTTP::encode(slug);
}

}  // namespace morvi
