#include <algorithm>
#include <set>
#include <utility>

#include "connectors/ops/ops_kit.h"
#include "connectors/ops/sentry/sentry_api.h"
#include "connectors/ops/sentry/sentry_connector.h"
#include "connectors/ops/sentry/sentry_run.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/refused_request.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/engine/series_math.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace sentry {

constexpr size_t kTopIssues = 12;
constexpr size_t kIssuesPage = 100;

std::optional<std::string> category(const std::string& metric) {
  if (metric == "errors") return "error";
  if (metric == "transactions") return "transaction";
  return std::nullopt;
}

bool isStatistics(const Query& query) {
  return (query.kind == QueryKind::total || query.kind == QueryKind::series) && category(query.metric);
}

bool isIssues(const Query& query) {
  return (query.metric == "unresolved_issues" && query.kind == QueryKind::total) ||
         (query.metric == "errors" && query.kind == QueryKind::list && query.dimension == "issues");
}

// The first ten characters of each interval start: its UTC day. Anything but a list of texts
// gives no days.
std::vector<std::string> intervalDays(const Json& reply) {
  std::vector<std::string> days;
  const auto intervals = reply.find("intervals");
  if (intervals == reply.end() || !intervals->is_array()) return days;
  for (const Json& interval : *intervals) {
    if (!interval.is_string()) return {};
    days.push_back(interval.get<std::string>().substr(0, 10));
  }
  return days;
}

// Category → day → accepted quantity.
std::map<std::string, DayMap> categoryDays(const Json& reply) {
  const std::vector<std::string> days = intervalDays(reply);
  std::map<std::string, DayMap> byCategory;
  for (const Json& group : JsonAccess::array(reply, "groups")) {
    const Json* by = JsonAccess::dict(group, "by");
    const Json* series = JsonAccess::dict(group, "series");
    const std::optional<std::string> name = by ? JsonAccess::string(*by, "category") : std::nullopt;
    if (!name || !series) continue;
    const auto values = series->find("sum(quantity)");
    if (values == series->end() || !values->is_array()) continue;
    DayMap& byDay = byCategory[*name];
    for (size_t i = 0; i < values->size() && i < days.size(); ++i) {
      const Json& value = (*values)[i];
      byDay[days[i]] += value.is_number() ? value.get<double>() : 0;
    }
  }
  return byCategory;
}

void answerStatistics(const SentryRun& run, const std::vector<Query>& queries,
                      std::map<std::string, QueryResult>& results) {
  std::vector<const Query*> wanted;
  std::set<std::string> categories;
  double start = run.now;
  for (const Query& query : queries) {
    if (!isStatistics(query)) continue;
    wanted.push_back(&query);
    categories.insert(*category(query.metric));
    const DayWindow window = OpsKit::win(query.range, run.now);
    start = std::min(start, query.kind == QueryKind::total ? window.prevStart : window.start);
  }
  if (wanted.empty()) return;
  start = std::max(start, run.earliest);
  QueryItems items{{"field", "sum(quantity)"},        {"groupBy", "category"},
                   {"outcome", "accepted"},           {"interval", "1d"},
                   {"project", run.projectId},        {"start", internetTimeText(start)},
                   {"end", internetTimeText(run.now)}};
  for (const std::string& name : categories) items.emplace_back("category", name);
  answerUnlessRefused(wanted, results, run.now, [&] {
    const std::map<std::string, DayMap> byCategory = categoryDays(run.get("/stats_v2/", items).object());
    for (const Query* query : wanted) {
      const auto found = byCategory.find(*category(query->metric));
      QueryResult answer =
          SeriesMath::answer(*query, found == byCategory.end() ? DayMap{} : found->second, MetricUnit::count,
                             run.now, OpsKit::utcZone(), std::nullopt, std::nullopt);
      if (query->kind == QueryKind::total && OpsKit::win(query->range, run.now).prevStart < start) {
        answer.previous.reset();
      }
      results[query->key()] = std::move(answer);
    }
  });
}

// The "x-hits" header when it is wholly a finite number.
std::optional<double> hits(const HTTPResponse& reply) {
  const auto header = reply.headers.find("x-hits");
  if (header == reply.headers.end()) return std::nullopt;
  return Numbers::finite(Numbers::parseDoubleC(header->second));
}

Row issueRow(const Json& issue) {
  return {.label = JsonAccess::string(issue, "title").value_or("Issue"),
          .value = JsonAccess::number(issue, "count").value_or(0),
          .extra = JsonAccess::string(issue, "shortId")};
}

// The unresolved issues of one range: one request answers the group's count and list.
void answerIssueRange(const SentryRun& run, const std::string& range, const std::vector<const Query*>& group,
                      std::map<std::string, QueryResult>& results) {
  const DayWindow window = OpsKit::win(range, run.now);
  const HTTPResponse reply =
      run.get("/issues/", {{"project", run.projectId},
                           {"query", "is:unresolved"},
                           {"sort", "freq"},
                           {"limit", std::to_string(kIssuesPage)},
                           {"start", internetTimeText(std::max(window.start, run.earliest))},
                           {"end", internetTimeText(std::min(window.end, run.now))}});
  const Json body = reply.json();
  const auto issues = OpsKit::objects(body);
  const std::optional<double> hitCount = hits(reply);
  for (const Query* query : group) {
    QueryResult answer{.status = "ok", .unit = MetricUnit::count, .asOf = run.now};
    if (query->kind == QueryKind::list) {
      std::vector<Row> rows;
      for (size_t i = 0; i < issues.size() && i < kTopIssues; ++i) rows.push_back(issueRow(issues[i]));
      if (rows.empty()) answer.status = "empty";
      answer.rows = std::move(rows);
    } else if (hitCount) {
      answer.value = hitCount;
    } else {
      answer.value = static_cast<double>(issues.size());
      if (issues.size() >= kIssuesPage) answer.note = "100 or more";
    }
    results[query->key()] = std::move(answer);
  }
}

void answerIssues(const SentryRun& run, const std::vector<Query>& queries,
                  std::map<std::string, QueryResult>& results) {
  for (const auto& [range, group] : byRange(queries, isIssues)) {
    answerUnlessRefused(group, results, run.now, [&] { answerIssueRange(run, range, group, results); });
  }
}

std::vector<std::pair<std::string, std::vector<const Query*>>> byRange(
    const std::vector<Query>& queries, const std::function<bool(const Query&)>& wanted) {
  std::vector<std::pair<std::string, std::vector<const Query*>>> groups;
  for (const Query& query : queries) {
    if (!wanted(query)) continue;
    auto group = std::ranges::find_if(groups, [&](const auto& entry) { return entry.first == query.range; });
    if (group == groups.end()) group = groups.insert(groups.end(), {query.range, {}});
    group->second.push_back(&query);
  }
  return groups;
}

HTTPResponse SentryRun::get(const std::string& path, const QueryItems& query) const {
  return callRefusable(kName,
                       {.url = orgPath + path, .headers = bearerAuth(token), .query = query, .stop = stop});
}

// One fetch of one project of the source's organisation: event statistics, crash-free sessions,
// then unresolved issues, each step asking only for what its queries need; the queries of a
// request the service refuses fail on their own.
class SentryFetch {
 public:
  SentryFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : project_(project), ctx_(ctx), token_(std::move(token)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) const {
    const SentryRun shared = steps();
    std::map<std::string, QueryResult> results;
    answerStatistics(shared, queries, results);
    answerCrashFree(shared, queries, results);
    answerIssues(shared, queries, results);
    failUnanswered(queries, results, ctx_.now);
    return results;
  }

 private:
  SentryRun steps() const {
    const auto org = ctx_.source.meta.find("org");
    if (org == ctx_.source.meta.end() || org->second.empty()) {
      throw MorviError(MorviError::Kind::auth, "The Sentry token is missing.");
    }
    const double today = Days::startOfDay(ctx_.now, OpsKit::utcZone());
    return {.orgPath = base(ctx_.source) + "/api/0/organizations/" + HTTP::encode(org->second),
            .token = token_,
            .projectId = project_.externalId,
            .now = ctx_.now,
            .earliest = utcDayAfter(today, -89),
            .stop = ctx_.stop};
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string token_;
};

}  // namespace sentry

std::map<std::string, QueryResult> SentryConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", "Sentry");
  return sentry::SentryFetch(project, ctx, token).run(queries);
}

}  // namespace morvi
