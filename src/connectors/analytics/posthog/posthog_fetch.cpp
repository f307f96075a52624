#include <algorithm>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/analytics/posthog/posthog_api.h"
#include "connectors/analytics/posthog/posthog_connector.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "connectors/shared/refused_request.h"

namespace morvi {
namespace posthog {

// Statements are built from these fixed texts and the connector's own date literals only: nothing
// a user, a query or a stored record holds ever becomes part of one.
constexpr const char* kCounters =
    "count(DISTINCT person_id), countIf(event = '$pageview'), count(DISTINCT properties.$session_id), "
    "count()";
constexpr const char* kRealtime =
    "SELECT count(DISTINCT person_id) FROM events WHERE timestamp >= now() - INTERVAL 5 MINUTE";

// The column of each metric's counter in a totals or series row (column 0 is the row's label).
size_t column(std::string_view metric) {
  if (metric == "visitors") return 1;
  if (metric == "pageviews") return 2;
  if (metric == "visits") return 3;
  return 4;
}

struct ListSource {
  const char* dimension;
  const char* label;
  const char* filter;
};

constexpr ListSource kListSources[] = {
    {"pages", "properties.$pathname", "event = '$pageview' AND "},
    {"sources", "properties.$referring_domain", "event = '$pageview' AND "},
    {"countries", "properties.$geoip_country_name", ""},
    {"events", "event", ""}};

std::string between(double from, double to) {
  return "timestamp >= " + stamp(from) + " AND timestamp < " + stamp(to);
}

std::string totalsStatement(const DayWindow& window) {
  return "SELECT if(timestamp >= " + stamp(window.start) + ", 'cur', 'prev') AS w, " + kCounters +
         " FROM events WHERE " + between(window.prevStart, window.end) + " GROUP BY w";
}

// HogQL's toDate takes one argument and keeps the zone of the time it is given, so the time stamp
// moves into the computer's zone first: the days are those the bounds count.
std::string seriesStatement(const DayWindow& window) {
  return "SELECT toDate(toTimeZone(timestamp, " + zone() + ")) AS day, " + kCounters + " FROM events WHERE " +
         between(window.start, window.end) + " GROUP BY day ORDER BY day LIMIT 200";
}

std::string listStatement(const Query& query, const ListSource& source, const DayWindow& window) {
  return std::string("SELECT ") + source.label + " AS label, " +
         (query.metric == "visitors" ? "count(DISTINCT person_id)" : "count()") + " AS v FROM events WHERE " +
         source.filter + between(window.start, window.end) + " GROUP BY label ORDER BY v DESC LIMIT 12";
}

// The number in a column of a row; none when the row is shorter or the cell holds none.
std::optional<double> cell(const Json& row, size_t at) {
  return at < row.size() ? AnalyticsKit::num(&row[at]) : std::nullopt;
}

QueryResult series(const Query& query, const std::vector<Json>& rows, double now) {
  const size_t at = column(query.metric);
  DayMap byDay;
  for (const Json& row : rows) {
    if (at >= row.size() || !row[0].is_string()) continue;
    if (const auto day = AnalyticsKit::day(row[0].get_ref<const std::string&>())) {
      byDay[*day] = cell(row, at).value_or(0);
    }
  }
  return AnalyticsKit::checked(
      AnalyticsKit::series(byDay, query.range, MetricUnit::count, query.metric != "visitors", now),
      "PostHog");
}

QueryResult list(const std::vector<Json>& rows, double now) {
  std::vector<Row> answer;
  for (const Json& row : rows) {
    const auto value = cell(row, 1);
    if (!value) continue;
    std::string label = row[0].is_string() ? row[0].get<std::string>() : "";
    if (label.empty()) label = "(none)";
    if (label == "$direct") label = "Direct";
    answer.push_back({.label = std::move(label), .value = *value});
  }
  return AnalyticsKit::rows(std::move(answer), MetricUnit::count, now, std::nullopt);
}

// One fetch of a project's queries: a HogQL statement per range of totals, per range of series and
// per list, and one for the live count. A statement PostHog refuses fails only its own queries.
class PostHogFetch {
 public:
  PostHogFetch(const ProjectRecord& project, const FetchContext& ctx, std::string key)
      : project_(project), ctx_(ctx), key_(std::move(key)), host_(base(ctx.source.meta)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries, const ProviderInfo& info) {
    const std::vector<Query> offered = AnalyticsKit::offered(queries, info);
    for (const auto& [range, group] : AnalyticsKit::byRange(offered, QueryKind::total)) {
      answerUnlessRefused(group, info, results_, ctx_.now, [&] { answerTotals(range, group); });
    }
    for (const auto& [range, group] : AnalyticsKit::byRange(offered, QueryKind::series)) {
      answerUnlessRefused(group, info, results_, ctx_.now, [&] {
        const std::vector<Json> rows = ask(seriesStatement(Days::windows(range, ctx_.now, tz_)));
        for (const Query& query : group)
          results_.insert_or_assign(query.key(), series(query, rows, ctx_.now));
      });
    }
    for (const Query& query : offered) {
      const ListSource* source =
          query.kind == QueryKind::list ? AnalyticsKit::byDimension(kListSources, query) : nullptr;
      if (source == nullptr) continue;
      answerUnlessRefused({query}, info, results_, ctx_.now, [&] {
        const std::vector<Json> rows =
            ask(listStatement(query, *source, Days::windows(query.range, ctx_.now, tz_)));
        results_.insert_or_assign(query.key(), list(rows, ctx_.now));
      });
    }
    if (const auto live = AnalyticsKit::ofKind(offered, QueryKind::realtime); !live.empty()) {
      answerUnlessRefused(live, info, results_, ctx_.now, [&] {
        const std::vector<Json> rows = ask(kRealtime);
        const double users = rows.empty() ? 0 : cell(rows.front(), 0).value_or(0);
        const QueryResult answer = AnalyticsKit::live(users, "last 5 minutes", ctx_.now);
        for (const Query& query : live) results_.insert_or_assign(query.key(), answer);
      });
    }
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  std::vector<Json> ask(const std::string& statement) const {
    return hogql(host_, key_, project_.externalId, statement, ctx_.stop);
  }

  void answerTotals(const std::string& range, const std::vector<Query>& group) {
    const std::vector<Json> rows = ask(totalsStatement(Days::windows(range, ctx_.now, tz_)));
    const Json current = row("cur", rows);
    const Json previous = row("prev", rows);
    for (const Query& query : group) {
      const size_t at = column(query.metric);
      results_.insert_or_assign(
          query.key(), AnalyticsKit::total(cell(current, at).value_or(0), cell(previous, at).value_or(0),
                                           MetricUnit::count, ctx_.now));
    }
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string key_;
  std::string host_;
  TimeZone tz_ = Days::currentZone();
  std::map<std::string, QueryResult> results_;
};

}  // namespace posthog

std::map<std::string, QueryResult> PostHogConnector::fetch(const ProjectRecord& project,
                                                           const std::vector<Query>& queries,
                                                           const FetchContext& ctx) const {
  return posthog::PostHogFetch(project, ctx, serviceSecret(ctx, "key", "PostHog")).run(queries, info());
}

}  // namespace morvi
