#include "connectors/email/email_answers.h"

#include <algorithm>
#include <utility>

#include "connectors/shared/top_rows.h"
#include "core/support/numbers.h"

namespace morvi::EmailKit {

constexpr size_t kTopRows = 12;

std::optional<double> ratio(const DayMap& num, const DayMap& den, double start, int days, TimeZone tz) {
  const auto points = SeriesMath::points(den, start, days, tz);
  if (points.empty()) return std::nullopt;
  const double below = SeriesMath::sum(den, start, days, tz);
  if (!(below > 0)) return std::nullopt;
  return Numbers::finite(100 * SeriesMath::sum(num, start, days, tz) / below);
}

QueryResult plain(std::string status, MetricUnit unit, double now) {
  QueryResult result;
  result.status = std::move(status);
  result.unit = unit;
  result.asOf = now;
  return result;
}

QueryResult flowAnswer(const Query& query, const DayMap& byDay, double now) {
  QueryResult result = SeriesMath::answer(query, byDay, MetricUnit::count, now, Days::currentZone(),
                                          std::nullopt, std::nullopt);
  if (query.kind == QueryKind::series && result.status == "empty") result.status = "ok";
  return result;
}

QueryResult rateAnswer(const Query& query, const DayMap& num, const DayMap& den, double now) {
  const TimeZone tz = Days::currentZone();
  const DayWindow window = Days::windows(query.range, now, tz);
  const auto current = ratio(num, den, window.start, window.days, tz);
  QueryResult result = plain(current ? "ok" : "empty", MetricUnit::percent, now);
  result.value = current;
  if (query.kind == QueryKind::series) {
    std::vector<Point> points;
    for (int i = 0; i < window.days; ++i) {
      const double day = Days::add(i, window.start, tz);
      const std::string key = Days::string(day, tz);
      const auto below = den.find(key);
      double value = 0;
      if (below != den.end() && below->second > 0) {
        const auto above = num.find(key);
        value = Numbers::finite(100 * (above == num.end() ? 0 : above->second) / below->second).value_or(0);
      }
      points.push_back({.t = day, .v = value});
    }
    result.series = std::move(points);
  } else if (current) {
    result.previous = ratio(num, den, window.prevStart, window.days, tz);
  }
  return result;
}

QueryResult stateTotal(const Query& query, double value, std::optional<double> apiPrevious,
                       const ProjectRecord& project, const FetchContext& ctx) {
  const TimeZone tz = Days::currentZone();
  ctx.cache->setDaily(project.id, query.metric, Days::string(ctx.now, tz), value);
  std::optional<double> previous = apiPrevious;
  if (!previous) {
    const DayWindow window = Days::windows(query.range, ctx.now, tz);
    const auto kept = ctx.cache->daily(project.id, query.metric, Days::string(window.prevStart, tz),
                                       Days::string(Days::add(-1, window.start, tz), tz));
    if (!kept.empty()) previous = kept.back().value;
  }
  QueryResult result = plain("ok", MetricUnit::count, ctx.now);
  result.value = value;
  result.previous = previous;
  return result;
}

QueryResult deliveryAnswer(const Query& query, const DayTable& table, double now) {
  if (query.metric == "open_rate" || query.metric == "click_rate") {
    return rateAnswer(query, column(table, query.metric == "open_rate" ? "opens" : "clicks"),
                      column(table, "delivered"), now);
  }
  return flowAnswer(query, column(table, query.metric), now);
}

DayTable mailingDays(const std::vector<EmailMailing>& mailings) {
  const TimeZone tz = Days::currentZone();
  DayTable table;
  for (const EmailMailing& mailing : mailings) {
    if (mailing.n.empty()) continue;
    auto& day = table[Days::string(mailing.ts, tz)];
    for (const auto& [metric, count] : mailing.n) day[metric] += count;
  }
  return table;
}

QueryResult topMailings(const Query& query, const std::vector<EmailMailing>& mailings, double now) {
  const DayWindow window = Days::windows(query.range, now, Days::currentZone());
  std::vector<Row> rows;
  for (const EmailMailing& mailing : mailings) {
    if (mailing.ts < window.start || mailing.ts >= window.end) continue;
    const auto found = mailing.n.find(query.metric);
    const double value = found == mailing.n.end() ? 0 : found->second;
    rows.push_back({.label = mailing.title, .value = value});
  }
  rows = topRows(std::move(rows), {.cap = kTopRows, .ties = RowTies::asListed, .positiveOnly = true});
  QueryResult result = plain(rows.empty() ? "empty" : "ok", MetricUnit::count, now);
  result.rows = std::move(rows);
  return result;
}

}  // namespace morvi::EmailKit
