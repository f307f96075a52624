#include "connectors/social/linkedin/linkedin_connector.h"

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "connectors/shared/form_fields.h"
#include "connectors/shared/metric_def.h"
#include "connectors/social/linkedin/linkedin_api.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::linkedin {

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "linkedin";
  info.listing = 33;
  info.name = "LinkedIn";
  info.connect = ConnectKind::key;
  info.blurb = "Company page followers, page views, post impressions, clicks and engagement";
  info.metrics = {
      dailyMetric("followers", "Followers"),
      dailyMetric("follower_gains", "New followers"),
      dailyMetric("page_views", "Page views"),
      dailyMetric("impressions", "Post impressions"),
      dailyMetric("clicks", "Post clicks"),
      dailyMetric("reactions", "Reactions"),
      dailyMetric("comments", "Comments"),
      dailyMetric("shares", "Reposts"),
      dailyMetric("engagement_rate", "Engagement rate", MetricUnit::percent),
  };
  info.limits = {.minIntervalMinutes = 180, .dailyQuota = 100, .daily = true};
  info.fields = {{.id = "token", .label = "Access token", .placeholder = "Paste the token", .secret = true},
                 {.id = "refresh_token",
                  .label = "Refresh token (if your app gets one)",
                  .placeholder = "Optional",
                  .secret = true,
                  .optional = true},
                 {.id = "client_id",
                  .label = "Client ID (with a refresh token)",
                  .placeholder = "Optional",
                  .optional = true},
                 {.id = "client_secret",
                  .label = "Client secret (with a refresh token)",
                  .placeholder = "Optional",
                  .secret = true,
                  .optional = true}};
  info.help =
      "LinkedIn must approve your app first: create an app at developer.linkedin.com, request the "
      "Community Management API (a vetted product; the development tier allows about 100 calls a day per "
      "member) and wait for approval. Then make a token in the app's OAuth token tool with "
      "r_organization_admin, the read-only page scope (LinkedIn's statistics pages name "
      "rw_organization_admin, "
      "so add it if the numbers are refused; Morvilane only reads). You must be an admin of the page. Tokens "
      "last 60 days and most apps get no refresh token, so expect to paste a new one every two months. Only "
      "company pages are read, not personal profiles; post numbers are organic only.";
  info.realtime = false;
  return info;
}

}  // namespace morvi::linkedin

namespace morvi {

const ProviderInfo& LinkedInConnector::info() const {
  static const ProviderInfo built = linkedin::makeInfo();
  return built;
}

Connected LinkedInConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::trimmed(fields, "token");
  if (token.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a LinkedIn access token.");
  const std::string refresh = FormFields::trimmed(fields, "refresh_token");
  const std::string clientId = FormFields::trimmed(fields, "client_id");
  const std::string clientSecret = FormFields::trimmed(fields, "client_secret");
  if (!refresh.empty() && (clientId.empty() || clientSecret.empty())) {
    throw MorviError(MorviError::Kind::invalid,
                     "Add the client ID and client secret that go with the refresh token.");
  }
  const double now = systemClock()();
  const std::vector<std::string> ids = linkedin::pages(token, now);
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
        const std::vector<std::string> ids = linkedin::pages(token, ctx.now, ctx.stop);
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
        return projects;
      });
}

std::optional<std::string> LinkedInConnector::dashboardURL(const ProjectRecord& project,
                                                           const SourceRecord&) const {
  return std::string(linkedin::kWeb) + "/company/" + HTTP::encode(project.externalId) + "/admin/";
}

}  // namespace morvi
