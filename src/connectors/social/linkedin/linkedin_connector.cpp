#include "connectors/social/linkedin/linkedin_connector.h"

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/social/linkedin/linkedin_api.h"
#include "connectors/social/linkedin/linkedin_catalogue.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {

const ProviderInfo& LinkedInConnector::info() const {
  return catalogueOf<catalogue_text::linkedin>();
}

Connected LinkedInConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "token", "Paste a LinkedIn access token.");
  const std::string refresh = FormFields::trimmed(fields, "refresh_token");
  const std::string clientId = FormFields::trimmed(fields, "client_id");
  const std::string clientSecret = FormFields::trimmed(fields, "client_secret");
  if (!refresh.empty() && (clientId.empty() || clientSecret.empty())) {
    throw MorviError(MorviError::Kind::invalid,
                     "Add the client ID and client secret that go with the refresh token.");
  }
  const double now = systemClock()();
  const std::vector<std::string> ids = linkedin::pages(token, now).ids;
  if (ids.empty()) {
    throw MorviError(
        MorviError::Kind::invalid,
        "This token does not administer any LinkedIn page. Sign in as a page admin when you make the "
        "token.");
  }
  const std::map<std::string, Json> info = linkedin::names(token, ids, now);
  std::string account = "LinkedIn (" + std::to_string(ids.size()) + " pages)";
  if (ids.size() == 1) {
    const auto found = info.find(ids.front());
    account = found != info.end()
                  ? JsonAccess::string(found->second, "localizedName").value_or("LinkedIn page")
                  : "LinkedIn page";
  }
  StringMap secrets{{"token", token}};
  if (!refresh.empty()) {
    secrets.emplace("refresh_token", refresh);
    secrets.emplace("client_id", clientId);
    secrets.emplace("client_secret", clientSecret);
  }
  return {.account = account,
          .secrets = std::move(secrets),
          .meta = {},
          .note = "Admin of " + std::to_string(ids.size()) + " page" + (ids.size() == 1 ? "" : "s") +
                  (refresh.empty() ? ". The token lasts 60 days, then paste a new one."
                                   : ". The token is renewed with your refresh token.")};
}

std::vector<RemoteProject> LinkedInConnector::listProjects(const FetchContext& ctx) const {
  return Social::withToken<std::vector<RemoteProject>>(
      ctx, linkedin::kName, linkedin::refresher(ctx), [&ctx](const std::string& token) {
        const linkedin::AdminPages administered = linkedin::pages(token, ctx.now, ctx.stop);
        const std::vector<std::string>& ids = administered.ids;
        const std::map<std::string, Json> info = linkedin::names(token, ids, ctx.now, ctx.stop);
        std::vector<RemoteProject> projects;
        for (const std::string& id : ids) {
          RemoteProject project{.externalId = id, .name = "Page " + id};
          if (const auto found = info.find(id); found != info.end()) {
            const Json& organisation = found->second;
            if (auto name = JsonAccess::string(organisation, "localizedName")) project.name = *name;
            if (auto vanity = JsonAccess::string(organisation, "vanityName")) {
              project.detail = std::string(linkedin::kWebDomain) + "/company/" + *vanity;
              project.meta["vanityName"] = *vanity;
            }
            if (auto website = JsonAccess::string(organisation, "localizedWebsite")) {
              if (auto domain = Favicons::host(*website)) project.meta["domain"] = *domain;
            }
          }
          projects.push_back(std::move(project));
        }
        CutNote::listing(ctx, administered.cut, projects.size(), std::nullopt, "LinkedIn pages");
        return projects;
      });
}

std::optional<std::string> LinkedInConnector::dashboardURL(const ProjectRecord& project,
                                                           const SourceRecord&) const {
  return std::string(linkedin::kWeb) + "/company/" + HTTP::encode(project.externalId) + "/admin/";
}

}  // namespace morvi
