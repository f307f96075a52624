#include "connectors/social/linkedin/linkedin_connector.h"

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "connectors/shared/form_fields.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {


ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "linkedin";
  info.listing = 33;
  info.name = "LinkedIn";
  info.connect = ConnectKind::key;
  info.blurb = "Company page followers, page views, post impressions, clicks and engagement";
  for (const auto& [id, name] :
       std::vector<std::pair<const char*, const char*>>{{"followers", "Followers"},
                                                        {"follower_gains", "New followers"},
                                                        {"page_views", "Page views"},
                                                        {"impressions", "Post impressions"},
                                                        {"clicks", "Post clicks"},
                                                        {"reactions", "Reactions"},
                                                        {"comments", "Comments"},
                                                        {"shares", "Reposts"}}) {
    info.metrics.push_back({.id = id, .name = name, .unit = MetricUnit::count, .kinds = {"total", "series"}});
  }
  info.metrics.push_back({.id = "engagement_rate",
                          .name = "Engagement rate",
                          .unit = MetricUnit::percent,
                          .kinds = {"total", "series"}});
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

bool holdsText(const StringMap& secrets, const char* key) {
  return !FormFields::entry(secrets, key).empty();
}

}  // namespace

const ProviderInfo& LinkedInConnector::info() const {
  static const ProviderInfo built = makeInfo();
  return built;
}

std::string LinkedInConnector::version(double now) {
  using namespace std::chrono;
  date::year_month month{date::year{2026}, date::month{11}};
  if (std::isfinite(now) && std::abs(now) < 1e15) {
    const auto day = floor<date::days>(sys_seconds(seconds(static_cast<int64_t>(std::floor(now)))));
    const date::year_month_day civil{day};
    month = date::year_month{civil.year(), civil.month()} - date::months{2};
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u", static_cast<int>(month.year()),
                static_cast<unsigned>(month.month()));
  return text;
}

StringMap LinkedInConnector::headers(const std::string& token, double now) {
  return {{"Authorization", "Bearer " + token},
          {"LinkedIn-Version", version(now)},
          {"X-Restli-Protocol-Version", "2.0.0"}};
}

Social::Refresh LinkedInConnector::refresher(const FetchContext& ctx) {
  const StringMap& secrets = ctx.secrets;
  if (!holdsText(secrets, "refresh_token") || !holdsText(secrets, "client_id") ||
      !holdsText(secrets, "client_secret")) {
    return {};
  }
  return [stop = ctx.stop](const StringMap& current, double now) { return renew(current, now, stop); };
}

StringMap LinkedInConnector::renew(const StringMap& secrets, double now, const std::stop_token& stop) {
  const auto refresh = secrets.find("refresh_token");
  const auto id = secrets.find("client_id");
  const auto secret = secrets.find("client_secret");
  if (refresh == secrets.end() || id == secrets.end() || secret == secrets.end()) {
    throw MorviError(MorviError::Kind::auth, "LinkedIn needs a new token. Connect this source again.");
  }
  const HTTPResponse reply = HTTP::send({.method = "POST",
                                         .url = std::string(kWeb) + "/oauth/v2/accessToken",
                                         .form = QueryItems{{"grant_type", "refresh_token"},
                                                            {"refresh_token", refresh->second},
                                                            {"client_id", id->second},
                                                            {"client_secret", secret->second}},
                                         .stop = stop});
  return Social::renewed(secrets, reply, LinkedInConnector::kName, now, LinkedInConnector::kTokenLifetime);
}

bool LinkedInConnector::isOrganisationId(std::string_view id) {
  // LinkedIn's ids are 64-bit integers: at most 19 digits.
  return !id.empty() && id.size() <= 19 &&
         std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> LinkedInConnector::pages(const std::string& token, double now,
                                                  const std::stop_token& stop) {
  const Json reply =
      HTTP::call(LinkedInConnector::kName,
                 {.url = std::string(kRest) +
                         "/organizationAcls?q=roleAssignee&role=ADMINISTRATOR&state=APPROVED&count=100",
                  .headers = headers(token, now),
                  .stop = stop})
          .object();
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const Json& element : JsonAccess::array(reply, "elements")) {
    // A reply holding more than was asked for is not read past the count asked.
    if (ids.size() == kMaxPages) break;
    std::optional<std::string> urn = JsonAccess::string(element, "organization");
    if (!urn) urn = JsonAccess::string(element, "organizationTarget");
    if (!urn || !urn->starts_with(kUrnPrefix)) continue;
    std::string id = urn->substr(std::string_view(kUrnPrefix).size());
    // Only digits reach the addresses the id is later written into as it is.
    if (isOrganisationId(id) && seen.insert(id).second) ids.push_back(std::move(id));
  }
  return ids;
}

std::map<std::string, Json> LinkedInConnector::names(const std::string& token,
                                                     const std::vector<std::string>& ids, double now,
                                                     const std::stop_token& stop) {
  std::string list;
  size_t listed = 0;
  for (const std::string& id : ids) {
    if (listed == kMaxPages) break;
    if (!isOrganisationId(id)) continue;
    list += (list.empty() ? "" : ",") + id;
    ++listed;
  }
  if (list.empty()) return {};
  std::map<std::string, Json> found;
  try {
    const HTTPResponse reply =
        HTTP::send({.url = std::string(kRest) + "/organizations?ids=List(" + list + ")",
                    .headers = headers(token, now),
                    .stop = stop});
    if (reply.status < 200 || reply.status > 299) return {};
    const Json body = reply.object();
    if (const Json* results = JsonAccess::dict(body, "results")) {
      for (const auto& [id, organisation] : results->items()) {
        if (organisation.is_object()) found.emplace(id, organisation);
      }
    }
  } catch (const MorviError&) {
    return {};
  }
  return found;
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
  const std::vector<std::string> ids = pages(token, now);
  if (ids.empty()) {
    throw MorviError(
        MorviError::Kind::invalid,
        "This token does not administer any LinkedIn page. Sign in as a page admin when you make the "
        "token.");
  }
  const std::map<std::string, Json> info = names(token, ids, now);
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
      ctx, LinkedInConnector::kName, refresher(ctx), [&ctx](const std::string& token) {
        const std::vector<std::string> ids = pages(token, ctx.now, ctx.stop);
        const std::map<std::string, Json> info = names(token, ids, ctx.now, ctx.stop);
        std::vector<RemoteProject> projects;
        for (const std::string& id : ids) {
          RemoteProject project{.externalId = id, .name = "Page " + id};
          if (const auto found = info.find(id); found != info.end()) {
            const Json& organisation = found->second;
            if (auto name = JsonAccess::string(organisation, "localizedName")) project.name = *name;
            if (auto vanity = JsonAccess::string(organisation, "vanityName")) {
              project.detail = std::string(kWebDomain) + "/company/" + *vanity;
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
  return std::string(kWeb) + "/company/" + HTTP::encode(project.externalId) + "/admin/";
}

}  // namespace morvi
