#include "connectors/revenue/lemonsqueezy/lemonsqueezy_connector.h"

#include "connectors/revenue/lemonsqueezy/lemonsqueezy_api.h"
#include "connectors/revenue/lemonsqueezy/lemonsqueezy_catalogue.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi::lemonsqueezy {

RemoteProject storeProject(const Json& store) {
  const auto name = JsonAccess::string(store, "name");
  RemoteProject project{.externalId = JsonAccess::string(store, "id").value_or(""),
                        .name = name ? *name : JsonAccess::string(store, "slug").value_or("Store"),
                        .detail = JsonAccess::string(store, "domain").value_or(""),
                        .meta = {{"currency", upperCurrency(JsonAccess::string(store, "currency"))}}};
  auto site = JsonAccess::string(store, "url");
  if (!site) site = JsonAccess::string(store, "domain");
  if (const auto host = site ? Favicons::host(*site) : std::nullopt) project.meta["domain"] = *host;
  if (const auto avatar = JsonAccess::string(store, "avatar_url");
      avatar && avatar->starts_with("https://")) {
    project.meta["iconUrl"] = *avatar;
  }
  return project;
}

}  // namespace morvi::lemonsqueezy

namespace morvi {

const ProviderInfo& LemonSqueezyConnector::info() const {
  return catalogueOf<catalogue_text::lemonsqueezy>();
}

Connected LemonSqueezyConnector::connect(const StringMap& fields) const {
  using namespace lemonsqueezy;
  const std::string key = FormFields::filledIn(fields, "key", "Paste a Lemon Squeezy API key.");
  const Json me = lemonsqueezy::get("/users/me", key, {}, {}).object();
  const auto stores = lemonsqueezy::page("/stores", key, {}, 1).items;
  if (stores.empty())
    throw MorviError(MorviError::Kind::auth, "This key cannot see any Lemon Squeezy store.");

  const Json* meta = JsonAccess::dict(me, "meta");
  const bool test = meta && isTrue(*meta, "test_mode");
  const Json* data = JsonAccess::dict(me, "data");
  const Json* attributes = data ? JsonAccess::dict(*data, "attributes") : nullptr;
  const auto user = attributes ? JsonAccess::string(*attributes, "name") : std::nullopt;
  const auto storeName = stores.size() == 1 ? JsonAccess::string(stores[0], "name") : std::nullopt;

  std::string note =
      "Key works. " + std::to_string(stores.size()) + " store" + (stores.size() == 1 ? "" : "s") + " found.";
  if (test) note += " This is a test mode key, so the numbers are test data.";
  return {.account = storeName ? *storeName : user.value_or("Lemon Squeezy"),
          .secrets = {{"key", key}},
          .meta = {},
          .note = std::move(note)};
}

std::vector<RemoteProject> LemonSqueezyConnector::listProjects(const FetchContext& ctx) const {
  using namespace lemonsqueezy;
  const std::string& key = serviceSecret(ctx, "key", lemonsqueezy::kName);
  const lemonsqueezy::Page first = lemonsqueezy::page("/stores", key, {}, 1, ctx.stop);
  std::vector<RemoteProject> projects;
  for (const Json& store : first.items) {
    RemoteProject project = storeProject(store);
    if (!project.externalId.empty()) projects.push_back(std::move(project));
  }
  CutNote::listing(ctx, first.lastPage > 1, projects.size(), std::nullopt, "stores");
  return projects;
}

std::optional<std::string> LemonSqueezyConnector::dashboardURL(const ProjectRecord&,
                                                               const SourceRecord&) const {
  return "https://app.lemonsqueezy.com/dashboard";
}

}  // namespace morvi
