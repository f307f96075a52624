/*
 * Checks a Vercel token, lists the projects it can see and builds dashboard links. Both connecting
 * and listing send their requests through one helper, which adds the base URL and the bearer
 * header. A listing reads one page of teams, then pages through the projects of each, adding them
 * all to one vector that is sorted at the end. The metadata stored with a project is what later
 * calls depend on: fetch needs its team id, and the dashboard link needs the team slug and project
 * name.
 */
#include "connectors/web_analytics/vercel/vercel_connector.h"

#include <algorithm>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/pager.h"
#include "connectors/shared/required_secret.h"
#include "connectors/web_analytics/vercel/vercel_api.h"
#include "connectors/web_analytics/vercel/vercel_catalogue.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/http.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace vercel {

constexpr const char* kDashboard = "https://vercel.com";
// Every project is also published under this domain; its icon is Vercel's, not the site's.
constexpr const char* kDeploymentSuffix = ".vercel.app";
// At 100 projects a page, ten pages make the 1,000 projects a team that a listing stops at.
constexpr int kMaxPages = 10;

// Left out, stop is a token that can never request a stop, so the calls connect makes cannot be
// cancelled through it; listProjects passes the context's own.
Json get(const std::string& path, const std::string& token, QueryItems query,
         const std::stop_token& stop = {}) {
  return getJsonObject({.service = kName,
                        .url = std::string(kApi) + path,
                        .headers = bearerAuth(token),
                        .query = std::move(query),
                        .stop = stop});
}

// Asks for at most 50 teams and follows no further page itself. listProjects looks for a marker in
// the reply to learn whether more teams exist.
Json teams(const std::string& token, const std::stop_token& stop = {}) {
  return get("/v2/teams", token, {{"limit", "50"}}, stop);
}

// The host of the first production alias outside Vercel's own deployment domain, if it names one.
std::optional<std::string> siteHost(const Json& project) {
  const Json* targets = JsonAccess::dict(project, "targets");
  const Json* production = targets == nullptr ? nullptr : JsonAccess::dict(*targets, "production");
  if (production == nullptr) return std::nullopt;
  const auto aliases = production->find("alias");
  if (aliases == production->end() || !aliases->is_array()) return std::nullopt;
  for (const Json& alias : *aliases) {
    if (!alias.is_string()) continue;
    // The type check has to come first, because get_ref throws when the value is not a string.
    const auto& text = alias.get_ref<const std::string&>();
    if (text.ends_with(kDeploymentSuffix)) continue;
    // The first alias that gets this far settles the result, and later ones are not tried. With
    // shop.vercel.app listed before a custom domain, the custom domain is the one used.
    return Favicons::host(text);
  }
  return std::nullopt;
}

RemoteProject remoteProject(const Json& project, const std::string& id, const std::string& name,
                            const Json& team, const std::string& teamId) {
  // Only the presence of the object counts, not what it holds. A project without it is still
  // listed, with the note added to its detail text.
  const bool analytics = JsonAccess::dict(project, "webAnalytics") != nullptr;
  RemoteProject remote{
      .externalId = id,
      .name = name,
      .detail = JsonAccess::string(team, "name").value_or("") +
                (analytics ? "" : " \u00b7 Web Analytics not enabled"),
      .meta = {{"teamId", teamId}, {"name", name}, {"team", JsonAccess::string(team, "slug").value_or("")}}};
  // The key is left out when no host was found, so readers must treat "domain" as optional, unlike
  // the three entries above.
  if (auto host = siteHost(project)) remote.meta.emplace("domain", std::move(*host));
  return remote;
}

// The marker of the page after this one; none when the page names none, or one that is no finite
// whole number within 64 bits and so cannot be sent back.
std::optional<int64_t> nextMarker(const Json& page) {
  const Json* pagination = JsonAccess::dict(page, "pagination");
  const auto next = pagination == nullptr ? std::nullopt : JsonAccess::number(*pagination, "next");
  return next ? Numbers::toInt64(*next) : std::nullopt;
}

// One team's projects, page by page; true when the listing ended cut while the team had more.
bool listTeam(const Json& team, const std::string& teamId, const std::string& token,
              const std::stop_token& stop, std::vector<RemoteProject>& into) {
  // Projects are appended to the caller's vector, so one vector collects every team in turn. The
  // marker found in a page is handed back as text for the "until" parameter, and a page without a
  // usable marker ends the listing.
  return readPages(
      {.by = PageBy::cursor,
       .url = "/v9/projects",
       .query = {{"teamId", teamId}, {"limit", "100"}},
       .param = "until",
       .maxPages = kMaxPages},
      [&](const std::string& path, const QueryItems& query) { return get(path, token, query, stop); },
      [&](const Json& page) {
        for (const Json& project : JsonAccess::array(page, "projects")) {
          const auto id = JsonAccess::string(project, "id");
          const auto name = JsonAccess::string(project, "name");
          // A project lacking either its id or its name is skipped, since neither has a fallback.
          if (id && name) into.push_back(remoteProject(project, *id, *name, team, teamId));
        }
        const auto marker = nextMarker(page);
        return marker ? PageStep::to(std::to_string(*marker)) : PageStep::end();
      });
}

}  // namespace vercel

const ProviderInfo& VercelConnector::info() const {
  return catalogueOf<catalogue_text::vercel>();
}

Connected VercelConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "token", "Paste a Vercel access token.");
  // This request stands outside the try below, so an error it throws fails the connection, while
  // an error from counting teams does not.
  const Json reply = vercel::get("/v2/user", token, {});
  const Json* user = JsonAccess::dict(reply, "user");
  // The account label falls back from username to email to plain "Vercel", so a reply without a
  // user object still gives a label.
  const std::string account = user == nullptr
                                  ? "Vercel"
                                  : JsonAccess::string(*user, "username")
                                        .value_or(JsonAccess::string(*user, "email").value_or("Vercel"));
  // Stays 0 when the team request fails, and the note then reads "0 teams visible". It counts one
  // page, so it never tells of teams beyond that page.
  size_t count = 0;
  try {
    const Json reply = vercel::teams(token);
    count = JsonAccess::array(reply, "teams").size();
  } catch (const MorviError&) {
    // The token works; a token scoped to one project may simply not list teams.
  }
  return {.account = account,
          .secrets = {{"token", token}},
          .meta = {},
          .note = "Token works. " + std::to_string(count) + " team" + (count == 1 ? "" : "s") + " visible."};
}

std::vector<RemoteProject> VercelConnector::listProjects(const FetchContext& ctx) const {
  const std::string& token = requiredSecret(ctx, "token", vercel::kMissingToken);
  const Json reply = vercel::teams(token, ctx.stop);
  std::vector<RemoteProject> projects;
  // One page of teams is read: the projects of teams past it are not listed either.
  bool cut = vercel::nextMarker(reply).has_value();
  for (const Json& team : JsonAccess::array(reply, "teams")) {
    // listTeam stands left of the || so that it runs for every team; the other way round, the
    // first cut would stop all later teams from being read. A team without an id is skipped.
    if (const auto id = JsonAccess::string(team, "id"))
      cut = vercel::listTeam(team, *id, token, ctx.stop, projects) || cut;
  }
  // Lowercasing both names puts "alpha" before "Beta". The stable sort keeps projects whose names
  // match in the order their teams were read.
  std::ranges::stable_sort(projects, [](const RemoteProject& a, const RemoteProject& b) {
    return HTTPAscii::lower(a.name) < HTTPAscii::lower(b.name);
  });
  CutNote::listing(ctx, cut, projects.size(), std::nullopt, "projects");
  return projects;
}

std::optional<std::string> VercelConnector::dashboardURL(const ProjectRecord& project,
                                                         const SourceRecord&) const {
  // Both entries are needed for a project link; if either is absent the general dashboard is
  // returned instead. Team acme and project shop give the path /acme/shop/analytics, each part
  // encoded so that a special character cannot split it.
  const auto team = project.meta.find("team");
  const auto name = project.meta.find("name");
  if (team == project.meta.end() || name == project.meta.end())
    return std::string(vercel::kDashboard) + "/dashboard";
  return std::string(vercel::kDashboard) + "/" + HTTP::encode(team->second) + "/" +
         HTTP::encode(name->second) + "/analytics";
}

}  // namespace morvi
