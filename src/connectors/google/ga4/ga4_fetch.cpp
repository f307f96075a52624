// Google Analytics answers: totals and series packed one report per range, one report per top
// list, five reports to a batch request, and one realtime request.

#include <algorithm>

#include "connectors/google/ga4/ga4_api.h"
#include "connectors/google/ga4/ga4_connector.h"
#include "connectors/google/ga4/ga4_reports.h"
#include "connectors/shared/google_request.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/json_access.h"

namespace morvi::ga4 {

using ga4::Plan;

constexpr size_t kReportsPerBatch = 5;

const std::string* listDimension(bool firebase, const std::optional<std::string>& dimension) {
  static const StringMap web{
      {"pages", "pagePath"}, {"countries", "country"}, {"sources", "sessionSource"}, {"events", "eventName"}};
  static const StringMap app{{"pages", "unifiedScreenName"},
                             {"countries", "country"},
                             {"sources", "sessionSource"},
                             {"events", "eventName"}};
  const StringMap& names = firebase ? app : web;
  const auto found = names.find(dimension.value_or(""));
  return found == names.end() ? nullptr : &found->second;
}

// Totals of each range, then series of each range (ranges in text order), then one plan per list.
std::vector<Plan> plans(const ga4::Frame& frame, bool firebase, const std::vector<Query>& kept) {
  std::map<std::string, std::vector<Query>> totals;
  std::map<std::string, std::vector<Query>> series;
  std::vector<Plan> made;
  for (const Query& query : kept) {
    if (query.kind == QueryKind::total) totals[query.range].push_back(query);
    if (query.kind == QueryKind::series) series[query.range].push_back(query);
  }
  for (auto& [range, group] : totals) made.push_back(ga4::totals(frame, std::move(group)));
  for (auto& [range, group] : series) made.push_back(ga4::series(frame, std::move(group)));
  for (const Query& query : kept) {
    if (query.kind != QueryKind::list) continue;
    if (const std::string* dimension = listDimension(firebase, query.dimension)) {
      made.push_back(ga4::list(frame, query, *dimension));
    }
  }
  return made;
}

void sendInBatches(const GoogleRequester& google, const std::string& property,
                   const std::vector<Plan>& plans) {
  for (size_t from = 0; from < plans.size(); from += kReportsPerBatch) {
    const size_t to = std::min(plans.size(), from + kReportsPerBatch);
    Json requests = Json::array();
    for (size_t i = from; i < to; ++i) requests.push_back(plans[i].body);
    const Json reply = google.object({.method = "POST",
                                      .url = property + ":batchRunReports",
                                      .json = Json{{"requests", std::move(requests)}}});
    const auto reports = JsonAccess::array(reply, "reports");
    for (size_t i = from; i < to && i - from < reports.size(); ++i) plans[i].apply(reports[i - from].get());
  }
}

void answerRealtime(const GoogleRequester& google, const std::string& property,
                    const std::vector<Query>& kept, double now, ga4::Results& results) {
  const bool asked =
      std::any_of(kept.begin(), kept.end(), [](const Query& q) { return q.kind == QueryKind::realtime; });
  if (!asked) return;
  const Json report = google.object({.method = "POST",
                                     .url = property + ":runRealtimeReport",
                                     .json = Json{{"metrics", {{{"name", "activeUsers"}}}}}});
  const double figure = ga4::realtimeFigure(report);
  for (const Query& query : kept) {
    if (query.kind != QueryKind::realtime) continue;
    results[query.key()] = {
        .status = "ok", .value = figure, .unit = MetricUnit::count, .asOf = now, .note = "last 30 minutes"};
  }
}

}  // namespace morvi::ga4

namespace morvi {

std::map<std::string, QueryResult> GA4Connector::fetch(const ProjectRecord& project,
                                                       const std::vector<Query>& queries,
                                                       const FetchContext& ctx) const {
  const GoogleRequester google(ctx, serviceName());
  const std::string property = ga4::property(ga4::kDataBase, project.externalId);
  std::vector<Query> kept;
  for (const Query& query : queries) {
    if (ga4::metricNames().contains(query.metric)) kept.push_back(query);
  }
  ga4::Results results;
  const ga4::Frame frame{.connector = *this, .now = ctx.now, .results = results};
  sendInBatches(google, property, plans(frame, firebase(), kept));
  ga4::answerRealtime(google, property, kept, ctx.now, results);
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
