/*
 * Answers a batch of queries for one site with few statistics requests. Queries are grouped by
 * range, each group's reply fields are requested together, and total, series and list each read
 * their part of that shared reply. Totals also need a second reply for the period before. Results
 * gather under the query's key, and queries without one are left to failUnanswered. An error
 * thrown by a request or a reader is not caught here, so it ends the whole batch.
 */
#include <algorithm>
#include <set>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/analytics/simpleanalytics/simpleanalytics_api.h"
#include "connectors/analytics/simpleanalytics/simpleanalytics_connector.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace simpleanalytics {

// Lists are asked for this long and cut to the top twelve here.
constexpr int kListLimit = 50;

// The reply field of a list's dimension; empty for a dimension the service has none for.
std::string listField(const Query& query) {
  const std::string dimension = query.dimension.value_or("");
  if (dimension == "pages") return "pages";
  if (dimension == "sources") return "referrers";
  if (dimension == "countries") return "countries";
  return {};
}

// The set drops repeats and fixes the order of the fields. Two totals and a pages list give
// "pages", "pageviews", "visitors". A list whose dimension has no field adds nothing.
std::vector<std::string> fieldsFor(const std::vector<Query>& queries) {
  std::set<std::string> fields;
  for (const Query& query : queries) {
    if (query.kind == QueryKind::total) {
      fields.insert("pageviews");
      fields.insert("visitors");
    } else if (query.kind == QueryKind::series) {
      // One histogram serves a series of either metric, since series picks the metric out of each
      // entry.
      fields.insert("histogram");
    } else if (const std::string field = listField(query); !field.empty()) {
      fields.insert(field);
    }
  }
  return {fields.begin(), fields.end()};
}

// The metric's name is also the reply's field name. A missing current number counts as 0, while a
// missing previous one stays empty, so having no comparison is not shown as a previous value of
// zero.
QueryResult total(const Query& query, const Json& current, const Json& previous, double now) {
  QueryResult result;
  result.status = "ok";
  result.value = JsonAccess::checkedNumber(current, query.metric).value_or(0);
  result.previous = JsonAccess::checkedNumber(previous, query.metric);
  result.unit = MetricUnit::count;
  result.asOf = now;
  return result;
}

// Entries without a readable date are skipped, and a later entry for the same day replaces the
// earlier one.
QueryResult series(const Query& query, const Json& current, double now) {
  DayMap byDay;
  for (const Json& entry : JsonAccess::checkedArray(current, "histogram")) {
    const auto date = JsonAccess::string(entry, "date");
    const auto day = date ? AnalyticsKit::day(*date) : std::nullopt;
    if (!day) continue;
    // A dated entry that lacks the metric is kept with the value 0, not dropped.
    const auto value = entry.find(query.metric);
    byDay[*day] = AnalyticsKit::num(value == entry.end() ? nullptr : &*value).value_or(0);
  }
  return AnalyticsKit::checked(
      AnalyticsKit::series(byDay, query.range, MetricUnit::count, query.metric == "pageviews", now),
      "Simple Analytics");
}

// Unlike in series, an entry without a number for the metric is dropped here, since a row has
// nothing to show without one.
QueryResult list(const Query& query, const Json& current, double now) {
  const std::string field = listField(query);
  std::vector<Row> rows;
  for (const Json& entry : JsonAccess::checkedArray(current, field)) {
    const auto found = entry.find(query.metric);
    const auto value = AnalyticsKit::num(found == entry.end() ? nullptr : &*found);
    if (!value) continue;
    std::string label = JsonAccess::string(entry, "value").value_or("");
    // Countries are handled first, so an empty code goes to AnalyticsKit::country too and does not
    // become "(none)" here. An empty referrer reads "Direct", an empty page "(none)".
    if (field == "countries") {
      label = AnalyticsKit::country(label);
    } else if (label.empty()) {
      label = field == "referrers" ? "Direct" : "(none)";
    }
    rows.push_back({.label = std::move(label), .value = *value});
  }
  return AnalyticsKit::rows(std::move(rows), MetricUnit::count, now, std::nullopt);
}

// One fetch of a site's queries: per range, one statistics request for everything the range
// asks, and one for the period before when a total is among them.
class SimpleAnalyticsFetch {
 public:
  // The site's id is copied but the context is held by reference, so it must outlive this object.
  // fetch meets this by using the object within a single expression.
  SimpleAnalyticsFetch(const ProjectRecord& project, const FetchContext& ctx)
      : site_(project.externalId), ctx_(ctx) {}

  // Meant for one call per object, because the results are moved out at the end.
  std::map<std::string, QueryResult> run(const std::vector<Query>& queries, const ProviderInfo& info) {
    // Ranges go in text order, so the requests and the error that surfaces first never depend on
    // the order of the batch.
    std::map<std::string, std::vector<Query>> byRange;
    for (const Query& query : queries) {
      // Unsupported queries join no group and so cause no request; a range with only such queries
      // is not asked for at all.
      if (AnalyticsKit::supported(query, info)) byRange[query.range].push_back(query);
    }
    for (const auto& [range, group] : byRange) answerRange(range, group);
    failUnanswered(queries, results_);
    return std::move(results_);
  }

 private:
  void answerRange(const std::string& range, const std::vector<Query>& group) {
    const DayWindow window = Days::windows(range, ctx_.now, tz_);
    // The whole group reads this one reply, so a total, a series and a list over the same range
    // cost one request here.
    const Json current =
        stats(site_, ctx_.secrets, fieldsFor(group), window.start, window.end, kListLimit, ctx_.stop);
    const bool anyTotal =
        std::ranges::any_of(group, [](const Query& q) { return q.kind == QueryKind::total; });
    // The earlier period is requested only for totals. Its limit is 1 because no list is read from
    // it, and the empty object that stands in otherwise is not read by series or list.
    const Json previous = anyTotal ? stats(site_, ctx_.secrets, {"pageviews", "visitors"}, window.prevStart,
                                           window.prevEnd, 1, ctx_.stop)
                                   : Json::object();
    for (const Query& query : group) {
      QueryResult result = query.kind == QueryKind::total    ? total(query, current, previous, ctx_.now)
                           : query.kind == QueryKind::series ? series(query, current, ctx_.now)
                                                             : list(query, current, ctx_.now);
      // Two queries with the same key leave one result, the later one.
      results_.insert_or_assign(query.key(), std::move(result));
    }
  }

  std::string site_;
  const FetchContext& ctx_;
  // Set once, so the windows of a batch are cut in one zone. stats prints the dates in the zone it
  // looks up itself, so both must come from Days::currentZone().
  TimeZone tz_ = Days::currentZone();
  std::map<std::string, QueryResult> results_;
};

}  // namespace simpleanalytics

std::map<std::string, QueryResult> SimpleAnalyticsConnector::fetch(const ProjectRecord& project,
                                                                   const std::vector<Query>& queries,
                                                                   const FetchContext& ctx) const {
  // Runs before any request. The return value is not needed, since headers reads the key from the
  // secrets itself.
  serviceSecret(ctx, "key", "Simple Analytics");
  return simpleanalytics::SimpleAnalyticsFetch(project, ctx).run(queries, info());
}

}  // namespace morvi
