// Google Analytics answers: totals and series packed one report per range, one report per top
// list, five reports to a batch request, and one realtime request.

#include <algorithm>

#include "connectors/google/ga4/ga4_api.h"
#include "connectors/google/ga4/ga4_connector.h"
#include "connectors/google/ga4/ga4_reports.h"
#include "connectors/shared/google_request.h"
#include "connectors/shared/refused_request.h"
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

// One fetch of one property: its Data API address, the requests sent through the signed-in account
// and the answers so far.
class GA4Fetch {
 public:
  GA4Fetch(const GA4Connector& connector, const ProjectRecord& project, const FetchContext& ctx,
           const GoogleRequester& google)
      : connector_(connector),
        ctx_(ctx),
        google_(google),
        property_(property(kDataBase, project.externalId)) {}

  Results run(const std::vector<Query>& queries) {
    std::vector<Query> kept;
    for (const Query& query : queries) {
      if (metricNames().contains(query.metric)) kept.push_back(query);
    }
    const Frame frame{.connector = connector_, .now = ctx_.now, .results = results_};
    sendInBatches(plans(frame, connector_.firebase(), kept));
    answerRealtime(kept);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  // The service refuses a batch whole when one of its reports is wrong: its queries fail together,
  // and the other batches are still answered.
  void sendInBatches(const std::vector<Plan>& plans) {
    for (size_t from = 0; from < plans.size(); from += kReportsPerBatch) {
      const size_t to = std::min(plans.size(), from + kReportsPerBatch);
      Json requests = Json::array();
      std::vector<Query> served;
      for (size_t i = from; i < to; ++i) {
        requests.push_back(plans[i].body);
        served.insert(served.end(), plans[i].queries.begin(), plans[i].queries.end());
      }
      answerUnlessRefused(served, results_, ctx_.now, [&] {
        const Json reply = google_.object({.method = "POST",
                                           .url = property_ + ":batchRunReports",
                                           .json = Json{{"requests", std::move(requests)}}});
        const auto reports = JsonAccess::array(reply, "reports");
        for (size_t i = from; i < to && i - from < reports.size(); ++i)
          plans[i].apply(reports[i - from].get());
      });
    }
  }

  void answerRealtime(const std::vector<Query>& kept) {
    const bool asked =
        std::any_of(kept.begin(), kept.end(), [](const Query& q) { return q.kind == QueryKind::realtime; });
    if (!asked) return;
    const QueryResult answer = resultUnlessRefused(
        [&] {
          const Json report = google_.object({.method = "POST",
                                              .url = property_ + ":runRealtimeReport",
                                              .json = Json{{"metrics", {{{"name", "activeUsers"}}}}}});
          return QueryResult{.status = "ok",
                             .value = realtimeFigure(report),
                             .unit = MetricUnit::count,
                             .asOf = ctx_.now,
                             .note = "last 30 minutes"};
        },
        ctx_.now);
    for (const Query& query : kept) {
      if (query.kind == QueryKind::realtime) results_[query.key()] = answer;
    }
  }

  const GA4Connector& connector_;
  const FetchContext& ctx_;
  const GoogleRequester& google_;
  std::string property_;
  Results results_;
};

}  // namespace morvi::ga4

namespace morvi {

std::map<std::string, QueryResult> GA4Connector::fetch(const ProjectRecord& project,
                                                       const std::vector<Query>& queries,
                                                       const FetchContext& ctx) const {
  const GoogleRequester google(ctx, serviceName());
  return ga4::GA4Fetch(*this, project, ctx, google).run(queries);
}

}  // namespace morvi
