#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "connectors/shared/query_days.h"
#include "connectors/shared/state_answer.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/social/linkedin/linkedin_api.h"
#include "connectors/social/linkedin/linkedin_connector.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"

namespace morvi::linkedin {

using Results = std::map<std::string, QueryResult>;

constexpr std::array<const char*, 5> kShareMetrics{"impressions", "clicks", "reactions", "comments",
                                                   "shares"};

bool isStatisticsQuery(const Query& query) {
  return reports().contains(query.metric) &&
         (query.kind == QueryKind::total || query.kind == QueryKind::series);
}

MetricUnit unitOf(const std::string& metric) {
  return metric == "engagement_rate" ? MetricUnit::percent : MetricUnit::count;
}

// Whether every figure of the answer is a number: sums and ratios of huge figures overflow.
bool finiteFigures(const QueryResult& result) {
  const auto finite = [](const std::optional<double>& v) { return !v || std::isfinite(*v); };
  return finite(result.value) && finite(result.previous) &&
         std::ranges::all_of(result.series.value_or(std::vector<Point>{}),
                             [](const Point& point) { return std::isfinite(point.v); });
}

std::optional<std::string> newestDay(const DayMap& byDay) {
  if (byDay.empty()) return std::nullopt;
  return byDay.rbegin()->first;
}

// One fetch of one page with one usable token: the figures it has read and the report failures it
// tolerates.
class LinkedInFetch {
 public:
  LinkedInFetch(const ProjectRecord& project, const FetchContext& ctx, const std::string& token)
      : project_(project), ctx_(ctx), token_(token) {}

  Results run(const std::vector<Query>& queries) {
    std::vector<const Query*> statistics;
    std::set<std::string> kinds;
    for (const Query& query : queries) {
      if (!isStatisticsQuery(query)) continue;
      statistics.push_back(&query);
      kinds.insert(reports().at(query.metric));
    }
    if (std::ranges::any_of(statistics, [](const Query* query) { return query->metric == "followers"; }))
      followerTotal_ = followerCount(ctx_, token_, project_);
    const double from = earliestStart(statistics, ctx_.now, Days::utc());
    for (const std::string& kind : kinds) read(kind, from);

    Results results;
    for (const Query* query : statistics) results[query->key()] = answer(*query);
    failUnanswered(queries, results, ctx_.now);
    return results;
  }

 private:
  void read(const std::string& kind, double from) {
    try {
      for (auto& [metric, byDay] : report(ctx_, token_, project_, kind, from))
        statistics_[metric] = std::move(byDay);
    } catch (const MorviError& error) {
      const bool kept = error.kind() == MorviError::Kind::provider ||
                        (error.kind() == MorviError::Kind::auth && followerTotal_);
      if (!kept) throw;
      failures_[kind] = error.message();
    }
  }

  const DayMap& days(const std::string& metric) const {
    static const DayMap none;
    const auto found = statistics_.find(metric);
    return found == statistics_.end() ? none : found->second;
  }

  QueryResult answer(const Query& query) const {
    const std::string& kind = reports().at(query.metric);
    if (query.metric == "followers") return followers(query);
    if (const auto failed = failures_.find(kind); failed != failures_.end())
      return QueryResult::failed(failed->second, unitOf(query.metric), ctx_.now);
    if (query.metric == "engagement_rate") return engagement(query);
    const DayMap& byDay = days(query.metric);
    // Days that each fit may still add up past a double's range over the period.
    const DayWindow window = Days::windows(query.range, ctx_.now, Days::utc());
    if (!std::isfinite(SeriesMath::sum(byDay, window.start, window.days, Days::utc())) ||
        !std::isfinite(SeriesMath::sum(byDay, window.prevStart, window.days, Days::utc())))
      return QueryResult::failed(kFiguresTooLarge, MetricUnit::count, ctx_.now);
    return SeriesMath::answer(query, byDay, MetricUnit::count, ctx_.now, Days::utc(), std::nullopt,
                              kind == "followers" ? newestDay(byDay) : std::nullopt);
  }

  // The page's follower history kept here, rebuilt back from today's count with the daily gains
  // where LinkedIn reports them.
  QueryResult followers(const Query& query) const {
    if (!followerTotal_) return QueryResult::failed(kUnofferedShape, MetricUnit::count, ctx_.now);
    if (*followerTotal_ < 0) return QueryResult::failed(kImpossibleFigures, MetricUnit::count, ctx_.now);
    QueryResult result = Social::state(query, *followerTotal_, project_, ctx_, std::nullopt);
    const auto gains = statistics_.find("follower_gains");
    if (failures_.contains("followers") || gains == statistics_.end()) return result;
    const DayWindow window = Days::windows(query.range, ctx_.now, Days::utc());
    const TimeZone utc = Days::utc();
    const auto tooLarge = [&] { return QueryResult::failed(kFiguresTooLarge, MetricUnit::count, ctx_.now); };
    if (query.kind == QueryKind::series) {
      std::vector<Point> points;
      bool leftOut = false;
      double running = 0;
      for (int i = window.days - 1; i >= 0; --i) {
        if (!std::isfinite(running)) return tooLarge();
        const double day = Days::add(i, window.start, utc);
        if (const auto count = countBefore(*followerTotal_, running)) {
          points.push_back({.t = day, .v = *count});
        } else {
          leftOut = true;
        }
        if (const auto gain = gains->second.find(Days::string(day, utc)); gain != gains->second.end())
          running += gain->second;
      }
      std::ranges::reverse(points);
      result.series = std::move(points);
      result.note.reset();
      if (leftOut) result.note = countBeforeLeftOut(kName);
    } else {
      const double gained = SeriesMath::sum(gains->second, window.start, window.days, utc);
      if (!std::isfinite(gained)) return tooLarge();
      setPreviousCount(result, gained, kName);
    }
    result.dataDate = newestDay(gains->second);
    if (!finiteFigures(result)) return tooLarge();
    return result;
  }

  // Engagements (clicks, reactions, comments and reposts) per impression, in percent.
  std::optional<double> rate(double from, int days) const {
    std::map<std::string, double> sums;
    for (const char* metric : kShareMetrics)
      sums[metric] = SeriesMath::sum(this->days(metric), from, days, Days::utc());
    if (!(sums["impressions"] > 0)) return std::nullopt;
    return (sums["clicks"] + sums["reactions"] + sums["comments"] + sums["shares"]) / sums["impressions"] *
           100;
  }

  QueryResult engagement(const Query& query) const {
    const DayWindow window = Days::windows(query.range, ctx_.now, Days::utc());
    QueryResult result{
        .value = rate(window.start, window.days), .unit = MetricUnit::percent, .asOf = ctx_.now};
    if (query.kind == QueryKind::series) {
      std::vector<Point> points;
      for (int i = 0; i < window.days; ++i) {
        const double day = Days::add(i, window.start, Days::utc());
        points.push_back({.t = day, .v = rate(day, 1).value_or(0)});
      }
      result.status =
          std::ranges::all_of(points, [](const Point& point) { return point.v == 0; }) ? "empty" : "ok";
      result.series = std::move(points);
    } else {
      result.status = result.value ? "ok" : "empty";
      result.previous = rate(window.prevStart, window.days);
    }
    if (!finiteFigures(result)) return QueryResult::failed(kFiguresTooLarge, MetricUnit::percent, ctx_.now);
    return result;
  }

  const ProjectRecord& project_;
  const FetchContext& ctx_;
  const std::string& token_;
  std::optional<double> followerTotal_;
  Report statistics_;
  std::map<std::string, std::string> failures_;
};

}  // namespace morvi::linkedin

namespace morvi {

std::map<std::string, QueryResult> LinkedInConnector::fetch(const ProjectRecord& project,
                                                            const std::vector<Query>& queries,
                                                            const FetchContext& ctx) const {
  return Social::withToken<linkedin::Results>(
      ctx, linkedin::kName, linkedin::refresher(ctx),
      [&](const std::string& token) { return linkedin::LinkedInFetch(project, ctx, token).run(queries); });
}

}  // namespace morvi
