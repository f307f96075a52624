#include "connectors/revenue/gumroad/gumroad_connector.h"

#include "connectors/revenue/gumroad/gumroad_api.h"
#include "connectors/revenue/gumroad/gumroad_catalogue.h"
#include "connectors/revenue/revenue_figures.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/required_secret.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::gumroad {

// The reply's "user", or an empty object.
Json userOf(const Json& reply) {
  const Json* user = JsonAccess::dict(reply, "user");
  return user ? *user : Json::object();
}

}  // namespace morvi::gumroad

namespace morvi {

namespace gumroad {

Json get(const std::string& path, const std::string& token, const QueryItems& query, std::stop_token stop) {
  return getJsonObject({.service = kName,
                        .url = std::string(kBase) + path,
                        .headers = bearerAuth(token),
                        .query = query,
                        .stop = std::move(stop)});
}

}  // namespace gumroad

const ProviderInfo& GumroadConnector::info() const {
  return catalogueOf<catalogue_text::gumroad>();
}

Connected GumroadConnector::connect(const StringMap& fields) const {
  using namespace gumroad;
  const std::string token = FormFields::filledIn(fields, "token", "Paste a Gumroad access token.");
  const Json user = userOf(gumroad::get("/v2/user", token, {}));
  // Only the status of the probe counts: any answer but 200 means the token lacks the sales scope.
  const HTTPResponse probe =
      HTTP::send({.url = std::string(gumroad::kBase) + "/v2/sales",
                  .headers = bearerAuth(token),
                  .query = {{"after", Days::string(systemClock()(), Days::currentZone())}}});
  if (probe.status != 200) {
    throw MorviError(MorviError::Kind::auth,
                     "This Gumroad token cannot read sales. It needs the view_sales scope.");
  }
  const auto name = JsonAccess::string(user, "name");
  return {.account = name ? *name : JsonAccess::string(user, "email").value_or("Gumroad"),
          .secrets = {{"token", token}},
          .meta = {},
          .note = "Token works and can read sales."};
}

std::vector<RemoteProject> GumroadConnector::listProjects(const FetchContext& ctx) const {
  using namespace gumroad;
  const std::string& token = serviceSecret(ctx, "token", gumroad::kName);
  const Json user = userOf(gumroad::get("/v2/user", token, {}, ctx.stop));
  RemoteProject project{.externalId = JsonAccess::string(user, "user_id").value_or("account"),
                        .name = JsonAccess::string(user, "name").value_or(ctx.source.account),
                        .detail = JsonAccess::string(user, "url").value_or("Gumroad account"),
                        .meta = {}};
  if (const auto icon = JsonAccess::string(user, "profile_picture_url");
      icon && icon->starts_with("https://")) {
    project.meta["iconUrl"] = *icon;
  }
  return {project};
}

std::optional<std::string> GumroadConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://gumroad.com/dashboard";
}

}  // namespace morvi
