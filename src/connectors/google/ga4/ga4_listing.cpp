// The properties a Google account can see, with the web host of each ("ga4") or only those that
// hold app streams ("firebase").

#include <algorithm>
#include <chrono>
#include <set>

#include "connectors/google/ga4/ga4_api.h"
#include "connectors/google/ga4/ga4_connector.h"
#include "connectors/google/without_every.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/google_request.h"
#include "connectors/shared/pager.h"
#include "core/engine/worker_pool.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi::ga4 {

namespace J = JsonAccess;

// 200 summaries a page: more accounts than any person has. The cap and the page-token checks keep a
// service that never stops paging from holding the listing forever.
constexpr int kMaxAccountPages = 50;
// Data-stream requests in flight at once, however many properties the account has.
constexpr size_t kStreamRequestsAtOnce = 6;
// Far more properties than anyone picks from: what one listing keeps, however large the account.
constexpr size_t kMaxListed = 1000;
// The properties whose data streams are looked up, the time within which a look-up may start and
// how long one may take, so a listing of a huge account still ends soon; the others go unchecked.
constexpr size_t kMaxProbed = 100;
constexpr auto kProbingTime = std::chrono::seconds(30);
constexpr double kProbeTimeout = 15;

constexpr const char* kUnchecked = "app streams not checked";
constexpr const char* kNotAllListed = "more properties not listed";

// Appends the reply's properties while the listing has room; false when some found none.
bool appendProperties(const Json& reply, std::vector<RemoteProject>& projects) {
  for (const Json& account : J::array(reply, "accountSummaries")) {
    const std::string accountName = J::string(account, "displayName").value_or("");
    for (const Json& summary : J::array(account, "propertySummaries")) {
      const auto property = J::string(summary, "property");
      if (!property) continue;
      if (projects.size() == kMaxListed) return false;
      std::string id = withoutEvery(*property, "properties/");
      std::string name = J::string(summary, "displayName").value_or(id);
      projects.push_back(
          {.externalId = std::move(id), .name = std::move(name), .detail = accountName, .meta = {}});
    }
  }
  return true;
}

struct Properties {
  std::vector<RemoteProject> projects;
  bool complete = true;
};

Properties accountProperties(const GoogleRequester& google) {
  Properties found;
  std::set<std::string> seenTokens;
  const bool cut = readPages(
      {.by = PageBy::cursor,
       .url = std::string(ga4::kAdminBase) + "/accountSummaries",
       .query = {{"pageSize", "200"}},
       .param = "pageToken",
       .maxPages = kMaxAccountPages},
      [&](const std::string& url, const QueryItems& query) {
        return google.object({.url = url, .query = query});
      },
      [&](const Json& page) {
        found.complete = appendProperties(page, found.projects);
        if (!found.complete) return PageStep::end();
        const auto next = J::string(page, "nextPageToken");
        return next && seenTokens.insert(*next).second ? PageStep::to(next) : PageStep::end();
      });
  found.complete = found.complete && !cut;
  return found;
}

// What the look-up of one property's data streams found.
struct Streams {
  bool checked = false;       // false: not looked up, the listing had checked enough
  std::optional<Json> reply;  // none when the request failed in any way
};

// One page of data streams for each of the first properties, a few requests at a time, until the
// probing time is over. A failed request only costs the property its host or its place in the
// Firebase list.
std::vector<Streams> dataStreams(const GoogleRequester& google, const std::vector<RemoteProject>& projects,
                                 const char* pageSize) {
  const std::vector<RemoteProject> probed(projects.begin(),
                                          projects.begin() + std::min(projects.size(), kMaxProbed));
  const auto until = std::chrono::steady_clock::now() + kProbingTime;
  std::vector<Streams> found = parallelMap(probed, kStreamRequestsAtOnce, [&](const RemoteProject& project) {
    if (std::chrono::steady_clock::now() > until) return Streams{};
    try {
      return Streams{
          .checked = true,
          .reply = google.object({.url = ga4::property(ga4::kAdminBase, project.externalId) + "/dataStreams",
                                  .query = {{"pageSize", pageSize}},
                                  .timeout = kProbeTimeout})};
    } catch (const MorviError&) {
      return Streams{.checked = true, .reply = std::nullopt};
    }
  });
  found.resize(projects.size());
  return found;
}

// A listing that had to leave properties out says so beside its last entry.
std::vector<RemoteProject> saysWhenCut(std::vector<RemoteProject> projects, bool complete) {
  if (complete || projects.empty()) return projects;
  std::string& detail = projects.back().detail;
  detail += detail.empty() ? kNotAllListed : std::string(" \u00B7 ") + kNotAllListed;
  return projects;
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
  const std::vector<Streams> streams = dataStreams(google, projects, "20");
  for (size_t i = 0; i < projects.size(); ++i) {
    if (!streams[i].reply) continue;
    if (const auto host = webHost(*streams[i].reply)) projects[i].meta["domain"] = *host;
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

// Properties left unchecked are offered too, marked so, since any of them may hold the app.
std::vector<RemoteProject> appProperties(const GoogleRequester& google,
                                         const std::vector<RemoteProject>& projects) {
  const std::vector<Streams> streams = dataStreams(google, projects, "50");
  std::vector<RemoteProject> apps;
  for (size_t i = 0; i < projects.size(); ++i) {
    if (!streams[i].checked) {
      RemoteProject unchecked = projects[i];
      unchecked.detail = kUnchecked;
      apps.push_back(std::move(unchecked));
    } else if (streams[i].reply) {
      if (auto app = asApp(*streams[i].reply, projects[i])) apps.push_back(std::move(*app));
    }
  }
  std::stable_sort(apps.begin(), apps.end(),
                   [](const RemoteProject& a, const RemoteProject& b) { return a.name < b.name; });
  return apps;
}

}  // namespace morvi::ga4

namespace morvi {

std::vector<RemoteProject> GA4Connector::listProjects(const FetchContext& ctx) const {
  const GoogleRequester google(ctx, serviceName());
  ga4::Properties found = ga4::accountProperties(google);
  std::vector<RemoteProject> projects = firebase() ? ga4::appProperties(google, found.projects)
                                                   : ga4::withDomains(google, std::move(found.projects));
  CutNote::listing(ctx, !found.complete, projects.size(), std::nullopt, "properties");
  return ga4::saysWhenCut(std::move(projects), found.complete);
}

}  // namespace morvi
