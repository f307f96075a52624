// The properties a Google account can see, with the web host of each ("ga4") or only those that
// hold app streams ("firebase").

#include <algorithm>
#include <set>

#include "connectors/google/ga4/ga4_api.h"
#include "connectors/google/ga4/ga4_connector.h"
#include "connectors/google/without_every.h"
#include "connectors/shared/google_request.h"
#include "core/engine/worker_pool.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

namespace J = JsonAccess;

// 200 summaries a page: more accounts than any person has. The cap and the page-token checks keep a
// service that never stops paging from holding the listing forever.
constexpr int kMaxAccountPages = 50;
// Data-stream requests in flight at once, however many properties the account has.
constexpr size_t kStreamRequestsAtOnce = 6;

void appendProperties(const Json& reply, std::vector<RemoteProject>& projects) {
  for (const Json& account : J::array(reply, "accountSummaries")) {
    const std::string accountName = J::string(account, "displayName").value_or("");
    for (const Json& summary : J::array(account, "propertySummaries")) {
      const auto property = J::string(summary, "property");
      if (!property) continue;
      std::string id = withoutEvery(*property, "properties/");
      std::string name = J::string(summary, "displayName").value_or(id);
      projects.push_back(
          {.externalId = std::move(id), .name = std::move(name), .detail = accountName, .meta = {}});
    }
  }
}

std::vector<RemoteProject> accountProperties(const GoogleRequester& google) {
  std::vector<RemoteProject> projects;
  std::set<std::string> seenTokens;
  std::string pageToken;
  for (int page = 0; page < kMaxAccountPages; ++page) {
    QueryItems query{{"pageSize", "200"}};
    if (!pageToken.empty()) query.emplace_back("pageToken", pageToken);
    const Json reply = google.object(
        {.url = std::string(GA4API::kAdminBase) + "/accountSummaries", .query = std::move(query)});
    appendProperties(reply, projects);
    auto next = J::string(reply, "nextPageToken");
    if (!next || next->empty() || !seenTokens.insert(*next).second) break;
    pageToken = std::move(*next);
  }
  return projects;
}

// One page of the property's data streams; none when the request fails in any way, which only
// costs the property its host or its place in the Firebase list.
std::optional<Json> dataStreams(const GoogleRequester& google, const std::string& externalId,
                                const char* pageSize) {
  try {
    return google.object({.url = GA4API::property(GA4API::kAdminBase, externalId) + "/dataStreams",
                          .query = {{"pageSize", pageSize}}});
  } catch (const MorviError&) {
    return std::nullopt;
  }
}

// The host of the first web stream's default address; only that first address counts.
std::optional<std::string> webHost(const Json& streams) {
  for (const Json& stream : J::array(streams, "dataStreams")) {
    const Json* web = J::dict(stream, "webStreamData");
    if (!web) continue;
    if (const auto uri = J::string(*web, "defaultUri")) return Favicons::host(*uri);
  }
  return std::nullopt;
}

std::vector<RemoteProject> withDomains(const GoogleRequester& google, std::vector<RemoteProject> projects) {
  const auto hosts = parallelMap(projects, kStreamRequestsAtOnce, [&](const RemoteProject& project) {
    const auto streams = dataStreams(google, project.externalId, "20");
    return streams ? webHost(*streams) : std::nullopt;
  });
  for (size_t i = 0; i < projects.size(); ++i) {
    if (hosts[i]) projects[i].meta["domain"] = *hosts[i];
  }
  return projects;
}

// The property as an app, detailed by its first two app streams' names; none without app streams.
std::optional<RemoteProject> asApp(const Json& streams, RemoteProject project) {
  bool hasApp = false;
  std::vector<std::string> names;
  for (const Json& stream : J::array(streams, "dataStreams")) {
    const auto type = J::string(stream, "type");
    if (type != "IOS_APP_DATA_STREAM" && type != "ANDROID_APP_DATA_STREAM") continue;
    hasApp = true;
    if (auto name = J::string(stream, "displayName"); name && names.size() < 2)
      names.push_back(std::move(*name));
  }
  if (!hasApp) return std::nullopt;
  project.detail = names.empty() ? "" : names.size() == 1 ? names[0] : names[0] + ", " + names[1];
  return project;
}

std::vector<RemoteProject> appProperties(const GoogleRequester& google,
                                         const std::vector<RemoteProject>& projects) {
  const auto offered = parallelMap(projects, kStreamRequestsAtOnce, [&](const RemoteProject& project) {
    const auto streams = dataStreams(google, project.externalId, "50");
    return streams ? asApp(*streams, project) : std::nullopt;
  });
  std::vector<RemoteProject> apps;
  for (const auto& app : offered) {
    if (app) apps.push_back(*app);
  }
  std::stable_sort(apps.begin(), apps.end(),
                   [](const RemoteProject& a, const RemoteProject& b) { return a.name < b.name; });
  return apps;
}

}  // namespace

std::vector<RemoteProject> GA4Connector::listProjects(const FetchContext& ctx) const {
  const GoogleRequester google(ctx, serviceName());
  std::vector<RemoteProject> projects = accountProperties(google);
  return firebase() ? appProperties(google, projects) : withDomains(google, std::move(projects));
}

}  // namespace morvi
