#include <algorithm>
#include <set>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/analytics/fathom/fathom_api.h"
#include "connectors/analytics/fathom/fathom_connector.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi {
namespace fathom {

// The aggregate field behind each metric.
std::string field(std::string_view metric) {
  if (metric == "visitors") return "uniques";
  if (metric == "pageviews") return "pageviews";
  if (metric == "bounce_rate") return "bounce_rate";
  if (metric == "visit_duration") return "avg_duration";
  return {};
}

struct Grouping {
  const char* dimension;
  const char* field;
  AnalyticsKit::Breakdown breakdown;
};

constexpr Grouping kGroupings[] = {{"pages", "pathname", AnalyticsKit::Breakdown::page},
                                   {"sources", "referrer_hostname", AnalyticsKit::Breakdown::referrer},
                                   {"countries", "country_code", AnalyticsKit::Breakdown::country}};

// The group's aggregate fields, each once, in text order, joined by ",".
std::string fields(const std::vector<Query>& group) {
  std::set<std::string> names;
  for (const Query& query : group) names.insert(field(query.metric));
  return FormFields::joinedList({names.begin(), names.end()});
}

// The metric's number in a reply row; a bounce rate sent as a fraction becomes a percentage.
std::optional<double> value(const Json* row, std::string_view metric) {
  if (row == nullptr) return std::nullopt;
  const auto found = row->find(field(metric));
  const auto number = AnalyticsKit::num(found == row->end() ? nullptr : &*found);
  if (number && metric == "bounce_rate" && *number <= 1) return *number * 100;
  return number;
}

const Json* firstRow(const std::vector<Json>& rows) {
  return rows.empty() ? nullptr : &rows.front();
}

// One fetch's requests: the site and token every request names.
class Aggregations {
 public:
  Aggregations(std::string site, std::string token, std::stop_token stop)
      : site_(std::move(site)), token_(std::move(token)), stop_(std::move(stop)) {}

  // The rows of one aggregation over the local days from `start` to the day before `end`, counted
  // in the computer's zone (Fathom counts in UTC unless told); a reply that is neither a list of
  // objects nor one wrapped under "data" has none.
  std::vector<Json> aggregate(double start, double end, const QueryItems& extra) const {
    const TimeZone tz = Days::currentZone();
    QueryItems query{{"entity", "pageview"},
                     {"entity_id", site_},
                     {"date_from", Days::string(start, tz) + " 00:00:00"},
                     {"date_to", Days::string(Days::add(-1, end, tz), tz) + " 23:59:59"},
                     {"timezone", Days::currentZoneName()}};
    query.insert(query.end(), extra.begin(), extra.end());
    Json reply = HTTP::call(kName, {.url = std::string(kAPI) + "/v1/aggregations",
                                    .headers = headers(token_),
                                    .query = query,
                                    .stop = stop_})
                     .json();
    // Newer replies wrap the rows as {"object": "list", "data": [...]}.
    if (reply.is_object() && reply.contains("data")) return AnalyticsKit::objects(std::move(reply["data"]));
    return AnalyticsKit::objects(std::move(reply));
  }

  double currentVisitors() const {
    const Json reply = getJsonObject({.service = kName,
                                      .url = std::string(kAPI) + "/v1/current_visitors",
                                      .headers = headers(token_),
                                      .query = {{"site_id", site_}},
                                      .stop = stop_});
    return JsonAccess::number(reply, "total").value_or(0);
  }

 private:
  std::string site_;
  std::string token_;
  std::stop_token stop_;
};

QueryResult series(const Query& query, const std::vector<Json>& rows, MetricUnit unit, double now) {
  DayMap byDay;
  for (const Json& row : rows) {
    auto text = JsonAccess::string(row, "date");
    if (!text) text = JsonAccess::string(row, "timestamp");
    const auto day = text ? AnalyticsKit::day(*text) : std::nullopt;
    if (day) byDay[*day] = value(&row, query.metric).value_or(0);
  }
  return AnalyticsKit::series(byDay, query.range, unit, query.metric == "pageviews", now);
}

// One fetch of a site's queries: an aggregation per range of totals (and the period before), per
// range of series and per list, and one live count.
class FathomFetch {
 public:
  FathomFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : fathom_(project.externalId, std::move(token), ctx.stop), now_(ctx.now) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries, const ProviderInfo& info) {
    const std::vector<Query> offered = AnalyticsKit::offered(queries, info);
    for (const auto& [range, group] : AnalyticsKit::byRange(offered, QueryKind::total)) {
      answerTotals(range, group, info);
    }
    for (const auto& [range, group] : AnalyticsKit::byRange(offered, QueryKind::series)) {
      const DayWindow window = Days::windows(range, now_, tz_);
      const std::vector<Json> rows = fathom_.aggregate(
          window.start, window.end,
          {{"aggregates", fields(group)}, {"date_grouping", "day"}, {"sort_by", "timestamp:asc"}});
      for (const Query& query : group) {
        results_.insert_or_assign(
            query.key(),
            AnalyticsKit::checked(series(query, rows, AnalyticsKit::unit(info, query.metric), now_), kName));
      }
    }
    for (const Query& query : offered) {
      const Grouping* by =
          query.kind == QueryKind::list ? AnalyticsKit::byDimension(kGroupings, query) : nullptr;
      if (by != nullptr) answerList(query, *by);
    }
    if (const auto live = AnalyticsKit::ofKind(offered, QueryKind::realtime); !live.empty()) {
      const QueryResult answer = AnalyticsKit::live(fathom_.currentVisitors(), "right now", now_);
      for (const Query& query : live) results_.insert_or_assign(query.key(), answer);
    }
    failUnanswered(queries, results_, now_);
    return std::move(results_);
  }

 private:
  void answerTotals(const std::string& range, const std::vector<Query>& group, const ProviderInfo& info) {
    const DayWindow window = Days::windows(range, now_, tz_);
    const QueryItems items{{"aggregates", fields(group)}};
    const std::vector<Json> current = fathom_.aggregate(window.start, window.end, items);
    const std::vector<Json> previous = fathom_.aggregate(window.prevStart, window.prevEnd, items);
    for (const Query& query : group) {
      results_.insert_or_assign(
          query.key(),
          AnalyticsKit::checked(AnalyticsKit::total(value(firstRow(current), query.metric).value_or(0),
                                                    value(firstRow(previous), query.metric),
                                                    AnalyticsKit::unit(info, query.metric), now_),
                                kName));
    }
  }

  void answerList(const Query& query, const Grouping& by) {
    const DayWindow window = Days::windows(query.range, now_, tz_);
    const std::string metricField = field(query.metric);
    const std::vector<Json> rows = fathom_.aggregate(window.start, window.end,
                                                     {{"aggregates", metricField},
                                                      {"field_grouping", by.field},
                                                      {"sort_by", metricField + ":desc"},
                                                      {"limit", "12"}});
    results_.insert_or_assign(query.key(),
                              AnalyticsKit::topList(rows, metricField, by.field, by.breakdown, now_));
  }

  Aggregations fathom_;
  double now_;
  TimeZone tz_ = Days::currentZone();
  std::map<std::string, QueryResult> results_;
};

}  // namespace fathom

std::map<std::string, QueryResult> FathomConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  return fathom::FathomFetch(project, ctx, requiredSecret(ctx, "key", fathom::kMissingToken))
      .run(queries, info());
}

}  // namespace morvi
