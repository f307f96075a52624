#include <algorithm>
#include <cmath>

#include "connectors/shared/day_book.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/top_rows.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/web_analytics/bing/bing_api.h"
#include "connectors/web_analytics/bing/bing_connector.h"
#include "connectors/web_analytics/web_analytics_kit.h"
#include "core/engine/series_math.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace bing {

constexpr size_t kMaxRows = 12;
// Top lists cover at least a week: Bing's per-query figures are too sparse for a day.
constexpr int kMinListDays = 7;

struct Traffic {
  DayMap clicks;
  DayMap impressions;
  std::optional<std::string> last;  // the latest day Bing reported
};

Traffic traffic(const std::vector<Json>& rows) {
  Traffic traffic;
  for (const Json& row : rows) {
    const auto date = JsonAccess::string(row, "Date");
    const auto day = date ? bing::day(*date) : std::nullopt;
    if (!day) continue;
    traffic.clicks.insert_or_assign(*day, JsonAccess::number(row, "Clicks").value_or(0));
    traffic.impressions.insert_or_assign(*day, JsonAccess::number(row, "Impressions").value_or(0));
    if (!traffic.last || *day > *traffic.last) traffic.last = *day;
  }
  return traffic;
}

double rate(double clicks, double impressions) {
  return impressions > 0 ? Numbers::finite(clicks / impressions * 100).value_or(0) : 0;
}

double valueOf(const std::string& metric, double clicks, double impressions) {
  if (metric == "clicks") return clicks;
  if (metric == "impressions") return impressions;
  return rate(clicks, impressions);
}

double entry(const DayMap& map, const std::string& day) {
  const auto found = map.find(day);
  return found == map.end() ? 0 : found->second;
}

// The N days ending `shift` days before the anchor, oldest first, with their sums.
struct Window {
  std::vector<std::string> days;
  double clicks = 0;
  double impressions = 0;
};

Window window(const Traffic& traffic, double anchor, int days, int shift) {
  Window window;
  for (int i = days + shift - 1; i >= shift; --i) {
    const std::string day = utcDayKey(utcDayAfter(anchor, -i));
    window.clicks += entry(traffic.clicks, day);
    window.impressions += entry(traffic.impressions, day);
    window.days.push_back(day);
  }
  return window;
}

QueryResult answer(const Query& query, const MetricDef& metric, const Traffic& traffic, double now) {
  if (!traffic.last) return QueryResult::empty(metric.unit, now);
  const double anchor = *Days::date(*traffic.last, Days::utc());
  const int days = query.days();
  const Window current = window(traffic, anchor, days, 0);
  QueryResult result;
  result.status = "ok";
  result.value = Numbers::finite(valueOf(metric.id, current.clicks, current.impressions));
  result.unit = metric.unit;
  result.asOf = now;
  result.dataDate = traffic.last;
  if (query.kind == QueryKind::total) {
    const Window previous = window(traffic, anchor, days, days);
    result.previous = Numbers::finite(valueOf(metric.id, previous.clicks, previous.impressions));
    return result;
  }
  const TimeZone tz = Days::currentZone();
  std::vector<Point> points;
  for (const std::string& day : current.days) {
    const double start = Days::date(day, tz).value_or(*Days::date(day, Days::utc()));
    points.push_back(
        {.t = start, .v = valueOf(metric.id, entry(traffic.clicks, day), entry(traffic.impressions, day))});
  }
  if (std::ranges::none_of(points, [](const Point& point) { return point.v != 0; })) result.status = "empty";
  result.series = std::move(points);
  return result;
}

std::string methodOf(const std::string& dimension) {
  if (dimension == "queries") return "GetQueryStats";
  if (dimension == "pages") return "GetPageStats";
  return {};
}

struct ListRow {
  std::string label;
  std::string day;
  double clicks = 0;
  double impressions = 0;
};

QueryResult topList(const Query& query, const std::vector<ListRow>& rows,
                    const std::optional<std::string>& last, double now) {
  std::string from;
  if (last) {
    const int days = std::max(query.days(), kMinListDays);
    from = utcDayKey(utcDayAfter(*Days::date(*last, Days::utc()), -days));
  }
  std::map<std::string, double> sums;
  for (const ListRow& row : rows) {
    if (row.day <= from) continue;
    sums[row.label] += query.metric == "impressions" ? row.impressions : row.clicks;
  }
  std::vector<Row> kept;
  for (const auto& [label, sum] : sums) {
    if (sum > 0 && std::isfinite(sum)) kept.push_back({.label = label, .value = sum});
  }
  QueryResult result;
  result.rows = topRows(std::move(kept), {.cap = kMaxRows, .ties = RowTies::asListed});
  result.status = result.rows->empty() ? "empty" : "ok";
  result.unit = MetricUnit::count;
  result.asOf = now;
  result.dataDate = last.value_or("");
  return result;
}

void answerLists(const std::string& dimension, const std::vector<Query>& group, const std::string& key,
                 const std::string& site, const FetchContext& ctx, std::map<std::string, QueryResult>& into) {
  const std::string method = methodOf(dimension);
  if (method.empty()) return;
  std::vector<ListRow> rows;
  std::optional<std::string> last;
  for (const Json& item : get(method, key, site, ctx.stop)) {
    const auto date = JsonAccess::string(item, "Date");
    auto day = date ? bing::day(*date) : std::nullopt;
    if (!day) continue;
    if (!last || *day > *last) last = day;
    auto label = JsonAccess::string(item, "Query");
    if (!label) continue;
    if (dimension == "pages") label = WebAnalyticsKit::pagePath(*label).value_or(*label);
    rows.push_back({.label = std::move(*label),
                    .day = std::move(*day),
                    .clicks = JsonAccess::number(item, "Clicks").value_or(0),
                    .impressions = JsonAccess::number(item, "Impressions").value_or(0)});
  }
  for (const Query& query : group) into.insert_or_assign(query.key(), topList(query, rows, last, ctx.now));
}

// One fetch of a site's queries: one traffic request for every total and series, then one
// request per list dimension.
class BingFetch {
 public:
  BingFetch(const ProjectRecord& project, const FetchContext& ctx, std::string key)
      : site_(project.externalId), ctx_(ctx), key_(std::move(key)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries, const ProviderInfo& info) {
    const auto isFigure = [](const Query& q) {
      return q.kind == QueryKind::total || q.kind == QueryKind::series;
    };
    if (std::ranges::any_of(queries, isFigure)) {
      const Traffic figures = traffic(get("GetRankAndTrafficStats", key_, site_, ctx_.stop));
      for (const Query& query : queries) {
        if (!isFigure(query)) continue;
        const MetricDef* def = info.metric(query.metric);
        if (def == nullptr) continue;
        results_.insert_or_assign(query.key(), answer(query, *def, figures, ctx_.now));
      }
    }

    // Dimensions in text order, so the requests and the error that surfaces first are fixed.
    std::map<std::string, std::vector<Query>> lists;
    for (const Query& query : queries) {
      if (query.kind == QueryKind::list) lists[query.dimension.value_or("")].push_back(query);
    }
    for (const auto& [dimension, group] : lists) answerLists(dimension, group, key_, site_, ctx_, results_);

    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  std::string site_;
  const FetchContext& ctx_;
  std::string key_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace bing

std::map<std::string, QueryResult> BingConnector::fetch(const ProjectRecord& project,
                                                        const std::vector<Query>& queries,
                                                        const FetchContext& ctx) const {
  const std::string& key = requiredSecret(ctx, "apikey", bing::kMissingKey);
  return bing::BingFetch(project, ctx, key).run(queries, info());
}

}  // namespace morvi
