#include <algorithm>
#include <set>

#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/web_analytics/vercel/vercel_connector.h"
#include "connectors/web_analytics/vercel/vercel_jobs.h"
#include "connectors/web_analytics/web_analytics_kit.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

using VercelJobs::Job;

constexpr const char* kPageviews = "vercel.analytics_pageview.count";
constexpr const char* kEvents = "vercel.analytics_event.count";
constexpr const char* kUniqueVisitors = "unique/visitor_id";
constexpr size_t kMaxRows = 12;

struct Attribute {
  const char* groupBy;
  const char* emptyLabel;
};

std::optional<Attribute> attributeOf(const std::optional<std::string>& dimension) {
  const std::string id = dimension.value_or("");
  if (id == "pages") return Attribute{"request_path", "(none)"};
  if (id == "countries") return Attribute{"country", "(none)"};
  if (id == "sources") return Attribute{"referrer_hostname", "Direct"};
  if (id == "events") return Attribute{"event_name", "(none)"};
  return std::nullopt;
}

bool isFigure(const Query& query) {
  return query.kind == QueryKind::total || query.kind == QueryKind::series;
}

double firstSummary(const Json& reply) {
  const auto summary = JsonAccess::array(reply, "summary");
  return summary.empty() ? 0 : VercelJobs::column(summary.front());
}

// Plans and answers a fetch in the same steps: while collecting, asking for a job only records it;
// afterwards it hands out the job's reply, or throws its error.
class Pass {
 public:
  Pass(const std::vector<Query>& queries, double now, TimeZone tz) : queries_(queries), now_(now), tz_(tz) {}

  std::vector<Job> plan() {
    run();
    return {jobs_.begin(), jobs_.end()};
  }

  std::map<std::string, QueryResult> answer(std::map<Job, VercelJobs::Outcome> outcomes) {
    collecting_ = false;
    outcomes_ = std::move(outcomes);
    answers_.clear();
    run();
    return std::move(answers_);
  }

 private:
  const Json* need(const Job& job) {
    if (collecting_) {
      jobs_.insert(job);
      return nullptr;
    }
    const auto found = outcomes_.find(job);
    if (found == outcomes_.end()) return nullptr;
    if (const auto* error = std::get_if<MorviError>(&found->second)) throw *error;
    return &std::get<Json>(found->second);
  }

  void run() {
    daily("pageviews", kPageviews);
    daily("events", kEvents);
    visitors();
    lists();
  }

  // All totals and series of one summed metric share one request reaching back to the earliest day
  // any of them needs.
  void daily(const std::string& metric, const char* serviceMetric) {
    std::vector<Query> asked;
    std::optional<double> earliest;
    for (const Query& query : queries_) {
      if (query.metric != metric || !isFigure(query)) continue;
      asked.push_back(query);
      const double start = Days::windows(query.range, now_, tz_).prevStart;
      earliest = std::min(earliest.value_or(start), start);
    }
    if (asked.empty()) return;
    const Json* reply =
        need({.metric = serviceMetric, .aggregation = "sum", .start = *earliest, .end = now_});
    if (reply == nullptr) return;
    const DayMap byDay = VercelJobs::days(*reply);
    for (const Query& query : asked) {
      answers_.insert_or_assign(query.key(), SeriesMath::answer(query, byDay, MetricUnit::count, now_, tz_,
                                                                std::nullopt, std::nullopt));
    }
  }

  // Unique visitors do not add up over days: each range asks for its own period's figure.
  void visitors() {
    std::map<std::string, std::vector<Query>> byRange;
    for (const Query& query : queries_) {
      if (query.metric == "visitors" && isFigure(query)) byRange[query.range].push_back(query);
    }
    for (const auto& [range, group] : byRange) {
      const DayWindow window = Days::windows(range, now_, tz_);
      const bool comparing =
          std::ranges::any_of(group, [](const Query& query) { return query.kind == QueryKind::total; });
      const Job current{
          .metric = kPageviews, .aggregation = kUniqueVisitors, .start = window.start, .end = window.end};
      const Job previous{.metric = kPageviews,
                         .aggregation = kUniqueVisitors,
                         .start = window.prevStart,
                         .end = window.prevEnd};
      if (comparing && collecting_) need(previous);
      const Json* reply = need(current);
      if (reply == nullptr) continue;
      const double total = firstSummary(*reply);
      const DayMap byDay = VercelJobs::days(*reply);
      std::optional<double> before;
      if (comparing) {
        const Json* earlier = need(previous);
        before = earlier == nullptr ? 0 : firstSummary(*earlier);
      }
      for (const Query& query : group) {
        QueryResult result;
        result.status = "ok";
        result.value = total;
        result.unit = MetricUnit::count;
        result.asOf = now_;
        if (query.kind == QueryKind::total) {
          result.previous = before;
        } else {
          result.series = SeriesMath::points(byDay, window.start, window.days, tz_);
          const bool any =
              std::ranges::any_of(*result.series, [](const Point& point) { return point.v != 0; });
          if (!any) result.status = "empty";
        }
        answers_.insert_or_assign(query.key(), std::move(result));
      }
    }
  }

  void lists() {
    for (const Query& query : queries_) {
      if (query.kind != QueryKind::list) continue;
      const auto attribute = attributeOf(query.dimension);
      if (!attribute) continue;
      const DayWindow window = Days::windows(query.range, now_, tz_);
      const Job job{.metric = query.dimension == "events" ? kEvents : kPageviews,
                    .aggregation = query.metric == "visitors" ? kUniqueVisitors : "sum",
                    .start = window.start,
                    .end = window.end,
                    .groupBy = attribute->groupBy};
      const Json* reply = nullptr;
      try {
        reply = need(job);
      } catch (const MorviError& error) {
        if (error.kind() != MorviError::Kind::provider) throw;
        answers_.insert_or_assign(query.key(), QueryResult::failed(error.message(), MetricUnit::count, now_));
        continue;
      }
      if (reply == nullptr) continue;
      answers_.insert_or_assign(query.key(), topList(*reply, *attribute));
    }
  }

  QueryResult topList(const Json& reply, const Attribute& attribute) const {
    std::vector<Row> rows;
    for (const Json& group : JsonAccess::array(reply, "summary")) {
      const double value = VercelJobs::column(group);
      if (!(value > 0)) continue;
      std::string label = JsonAccess::string(group, attribute.groupBy).value_or("");
      rows.push_back({.label = label.empty() ? attribute.emptyLabel : std::move(label), .value = value});
    }
    QueryResult result;
    // The request asks for twelve groups; a reply holding more is cut to what was asked.
    result.rows = WebAnalyticsKit::ranked(std::move(rows), kMaxRows);
    result.status = result.rows->empty() ? "empty" : "ok";
    result.unit = MetricUnit::count;
    result.asOf = now_;
    return result;
  }

  const std::vector<Query>& queries_;
  double now_;
  TimeZone tz_;
  bool collecting_ = true;
  std::set<Job> jobs_;
  std::map<Job, VercelJobs::Outcome> outcomes_;
  std::map<std::string, QueryResult> answers_;
};

}  // namespace

std::map<std::string, QueryResult> VercelConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  const std::string& token = requiredSecret(ctx, "token", kMissingToken);
  const auto teamId = project.meta.find("teamId");
  if (teamId == project.meta.end()) {
    throw MorviError(MorviError::Kind::invalid, "This Vercel project needs reconnecting.");
  }
  Pass pass(queries, ctx.now, Days::currentZone());
  const std::vector<Job> jobs = pass.plan();
  const VercelJobs::Target target{.token = token,
                                  .teamId = teamId->second,
                                  .projectId = project.externalId,
                                  .now = ctx.now,
                                  .stop = ctx.stop};
  std::map<std::string, QueryResult> results = pass.answer(VercelJobs::runAll(jobs, target));
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
