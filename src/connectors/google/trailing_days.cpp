#include "connectors/google/trailing_days.h"

#include <algorithm>

#include "connectors/shared/day_book.h"
#include "core/support/days.h"

namespace morvi::TrailingDays {

namespace {
constexpr int kDaysWithoutData = 2;
}

double today(double now) {
  return Days::startOfDay(now, Days::utc());
}

int longestRange(const std::vector<Query>& queries) {
  if (queries.empty()) return Query::daysOf("");
  int longest = 0;
  for (const Query& query : queries) longest = std::max(longest, query.days());
  return longest;
}

std::vector<const Query*> dailyQueries(const std::vector<Query>& queries, const Connector& connector) {
  std::vector<const Query*> daily;
  for (const Query& query : queries) {
    const bool figure = query.kind == QueryKind::total || query.kind == QueryKind::series;
    if (figure && connector.metric(query.metric)) daily.push_back(&query);
  }
  return daily;
}

double anchor(const std::optional<std::string>& latestKey, double now) {
  if (latestKey) {
    if (const auto day = Days::date(*latestKey, Days::utc())) return *day;
  }
  return utcDayAfter(today(now), -kDaysWithoutData);
}

std::vector<std::string> window(double anchor, int n, int offset) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) keys.push_back(utcDayKey(utcDayAfter(anchor, i + 1 - n - offset)));
  return keys;
}

double pointTime(const std::string& key) {
  if (const auto local = Days::date(key, Days::currentZone())) return *local;
  return Days::date(key, Days::utc()).value_or(0);
}

QueryResult answer(const Query& query, MetricUnit unit, const std::optional<std::string>& latestKey,
                   double anchor, double now, const FiguresOver& over) {
  if (!latestKey) return QueryResult::empty(unit, now);
  const int n = query.days();
  const auto current = window(anchor, n);
  QueryResult result{
      .status = "ok", .value = over(current), .unit = unit, .asOf = now, .dataDate = latestKey};
  if (query.kind == QueryKind::total) {
    result.previous = over(window(anchor, n, n));
    return result;
  }
  std::vector<Point> points;
  for (const std::string& key : current)
    points.push_back({.t = pointTime(key), .v = over({key}).value_or(0)});
  result.status = std::ranges::any_of(points, [](const Point& p) { return p.v != 0; }) ? "ok" : "empty";
  result.series = std::move(points);
  return result;
}

}  // namespace morvi::TrailingDays
