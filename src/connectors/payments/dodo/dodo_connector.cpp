#include "connectors/payments/dodo/dodo_connector.h"

#include <algorithm>

#include "connectors/payments/dodo/dodo_api.h"
#include "connectors/payments/dodo/dodo_catalogue.h"
#include "connectors/payments/payment_kit.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi {

namespace dodo {

Access access(const std::string& key, std::string_view environment) {
  const bool test = environment.empty()
                        ? key.find("test") != std::string::npos && key.find("live") == std::string::npos
                        : environment == kTestName;
  return {.base = test ? kTest : kLive, .key = key};
}

Json get(const std::string& path, const Access& access, const QueryItems& query, std::stop_token stop) {
  return getJsonObject({.service = kName,
                        .url = access.base + path,
                        .headers = bearerAuth(access.key),
                        .query = query,
                        .stop = std::move(stop)});
}

}  // namespace dodo

const ProviderInfo& DodoConnector::info() const {
  return catalogueOf<catalogue_text::dodo>();
}

Connected DodoConnector::connect(const StringMap& fields) const {
  using namespace dodo;
  const std::string key = FormFields::filledIn(fields, "key", "Paste a Dodo Payments API key.");
  // Keys of both modes look alike: a key one mode's API refuses is tried once at the other's, and
  // the mode that accepts it is kept.
  dodo::Access used = dodo::access(key, "");
  Json reply;
  try {
    reply = dodo::get("/brands", used, {});
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::auth) throw;
    const dodo::Access other =
        dodo::access(key, used.base == dodo::kTest ? dodo::kLiveName : dodo::kTestName);
    try {
      reply = dodo::get("/brands", other, {});
    } catch (const MorviError&) {
      throw error;
    }
    used = other;
  }
  const bool test = used.base == dodo::kTest;
  const auto brands = JsonAccess::array(reply, "items");
  const std::string typed(FormFields::trimBlanks(FormFields::entry(fields, "name")));
  // The business's own brand has an id beginning "bus_"; it names the business best.
  const auto primary = std::ranges::find_if(brands, [](const Json& brand) {
    return JsonAccess::string(brand, "brand_id").value_or("").starts_with("bus_");
  });
  std::optional<std::string> brandName;
  if (primary != brands.end()) {
    brandName = JsonAccess::string(primary->get(), "name");
  } else if (!brands.empty()) {
    brandName = JsonAccess::string(brands.front().get(), "name");
  }
  const std::string account = !typed.empty() ? typed : brandName.value_or("Dodo Payments");
  const std::string note = std::string(test ? "Test mode key works. " : "Key works. ") +
                           std::to_string(brands.size()) + " brand" + (brands.size() == 1 ? "" : "s") +
                           " found.";
  return {.account = account,
          .secrets = {{"key", key}},
          .meta = {{dodo::kEnvironment, test ? dodo::kTestName : dodo::kLiveName}},
          .note = note};
}

std::vector<RemoteProject> DodoConnector::listProjects(const FetchContext& ctx) const {
  using namespace dodo;
  const dodo::Access api = dodo::access(serviceSecret(ctx, "key", dodo::kName),
                                        FormFields::entry(ctx.source.meta, dodo::kEnvironment));
  const Json reply = dodo::get("/brands", api, {}, ctx.stop);
  std::vector<RemoteProject> projects = {{.externalId = "all",
                                          .name = ctx.source.account + " (all brands)",
                                          .detail = "Every brand in this business",
                                          .meta = {}}};
  for (const Json& brand : JsonAccess::array(reply, "items")) {
    const auto archived = brand.find("archived_at");
    if (archived != brand.end() && !archived->is_null()) continue;
    const auto id = JsonAccess::string(brand, "brand_id");
    const auto name = JsonAccess::string(brand, "name");
    if (!id || !name) continue;
    const auto url = JsonAccess::string(brand, "url");
    RemoteProject project{.externalId = *id, .name = *name, .detail = url.value_or("Brand"), .meta = {}};
    if (const auto host = Favicons::host(url)) project.meta["domain"] = *host;
    projects.push_back(std::move(project));
  }
  return projects;
}

std::optional<std::string> DodoConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return dodo::kDashboard;
}

dodo::Listed dodo::list(const std::string& path, std::string_view idKey, const dodo::Access& access,
                        const QueryItems& query, int maxPages, std::stop_token stop) {
  constexpr size_t kPageSize = 100;
  QueryItems sized = query;
  sized.emplace_back("page_size", std::to_string(kPageSize));
  Listed listed;
  SeenIds seen;
  listed.stop = readListing(
      {.by = PageBy::number,
       .url = path,
       .query = std::move(sized),
       .param = "page_number",
       .firstPage = 0,
       .maxPages = maxPages},
      [&](const std::string& url, const QueryItems& items) { return dodo::get(url, access, items, stop); },
      [&](const Json& reply) {
        auto found = JsonAccess::array(reply, "items");
        const bool overfull = keepAsked(found, kPageSize);
        const auto fresh = seen.freshOf(found, idKey);
        for (const Json& item : fresh) listed.items.push_back(item);
        if (overfull) return PageStep::cutShort(ListingStop::overfull);
        if (!found.empty() && fresh.empty()) return PageStep::cutShort(ListingStop::repeated);
        return found.size() == kPageSize ? PageStep::another() : PageStep::end();
      });
  return listed;
}

}  // namespace morvi
