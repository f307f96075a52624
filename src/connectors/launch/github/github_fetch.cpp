#include <exception>
#include <set>

#include "connectors/launch/github/github_api.h"
#include "connectors/launch/github/github_connector.h"
#include "connectors/launch/github/github_fetch_state.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/json_access.h"

namespace morvi::github {

constexpr const char* kNotReported = "GitHub did not report this number.";
constexpr const char* kNoPullRequests =
    "This token cannot read pull requests. Add the Pull requests read permission.";

bool needs(const std::set<std::string>& metrics, std::initializer_list<const char*> any) {
  for (const char* metric : any) {
    if (metrics.contains(metric)) return true;
  }
  return false;
}

void readRepository(GitHubFetchState& state) {
  const HTTPResponse response = *get(state.path, state.token, {}, kJson, false, state.ctx.stop);
  state.repositoryObject = response.object();
  const auto stars = JsonAccess::checkedNumber(state.repositoryObject, "stargazers_count");
  if (!stars || !state.ctx.cache) return;
  try {
    state.ctx.cache->setDaily(state.project.id, "stars", state.todayKey, *stars);
  } catch (const std::exception&) {
    // The snapshot only backs the new-stars fall-back; the counts stand without it.
  }
}

std::optional<double> openPullRequests(const GitHubFetchState& state) {
  const auto response = get(state.path + "/pulls", state.token, {{"state", "open"}, {"per_page", "1"}}, kJson,
                            true, state.ctx.stop);
  if (!response) return std::nullopt;
  if (const auto last = lastPage(*response)) return static_cast<double>(*last);
  const auto body = JsonCodec::parse(response->data);
  return body && body->is_array() ? static_cast<double>(body->size()) : 0.0;
}

QueryResult count(double value, double now) {
  QueryResult result;
  result.status = "ok";
  result.value = value;
  result.unit = MetricUnit::count;
  result.asOf = now;
  return result;
}

void answerCounts(GitHubFetchState& state, const std::optional<double>& pulls) {
  static const std::map<std::string, const char*> fields{{"stars", "stargazers_count"},
                                                         {"forks", "forks_count"},
                                                         {"watchers", "subscribers_count"},
                                                         {"open_issues", "open_issues_count"}};
  const double now = state.ctx.now;
  for (const Query& query : state.supported) {
    if (query.kind != QueryKind::total) continue;
    if (query.metric == "open_prs") {
      state.results[query.key()] =
          pulls ? count(*pulls, now) : QueryResult::failed(kNoPullRequests, MetricUnit::count, now);
      continue;
    }
    const auto field = fields.find(query.metric);
    if (field == fields.end()) continue;
    auto value = JsonAccess::checkedNumber(state.repositoryObject, field->second);
    if (value && query.metric == "open_issues" && pulls) value = std::max(0.0, *value - *pulls);
    state.results[query.key()] =
        value ? count(*value, now) : QueryResult::failed(kNotReported, MetricUnit::count, now);
  }
}

// One fetch of one repository: the repository object and open pull requests when a query needs
// them, then the traffic, popular and star steps, each answering the queries it can.
class GitHubFetch {
 public:
  GitHubFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : state_{.project = project,
               .ctx = ctx,
               .token = std::move(token),
               .repository = project.externalId,
               .path = repositoryPath(project.externalId),
               .todayKey = utcDayKey(ctx.now)} {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    std::set<std::string> metrics;
    for (const Query& query : queries) {
      if (GitHubConnector().metric(query.metric) == nullptr) continue;
      state_.supported.push_back(query);
      metrics.insert(query.metric);
    }
    if (needs(metrics, {"stars", "forks", "watchers", "open_issues", "new_stars"})) readRepository(state_);
    std::optional<double> pulls;
    if (needs(metrics, {"open_prs", "open_issues"})) pulls = openPullRequests(state_);
    answerCounts(state_, pulls);
    traffic(state_);
    popular(state_);
    newStars(state_);
    failUnanswered(queries, state_.results, state_.ctx.now);
    return std::move(state_.results);
  }

 private:
  GitHubFetchState state_;
};

}  // namespace morvi::github

namespace morvi {

std::map<std::string, QueryResult> GitHubConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  return github::GitHubFetch(project, ctx, serviceSecret(ctx, "token", github::kName)).run(queries);
}

}  // namespace morvi
