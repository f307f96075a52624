#include <algorithm>
#include <functional>

#include "connectors/ops/cloudflare/cloudflare_api.h"
#include "connectors/ops/cloudflare/cloudflare_connector.h"
#include "connectors/ops/cloudflare/cloudflare_days.h"
#include "connectors/ops/cloudflare/cloudflare_limits.h"
#include "connectors/ops/ops_kit.h"
#include "connectors/shared/country_names.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/possible_figures.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/top_rows.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/text.h"

namespace morvi {
namespace cloudflare {

constexpr size_t kTopCountries = 12;
constexpr size_t kMessageCharacters = 140;
// No load needs more requests than this.
constexpr int64_t kMaxRequests = 6;
constexpr const char* kImpossible =
    "Cloudflare sent traffic figures that cannot be true (negative, too large, or more cached requests "
    "than requests).";

bool isZoneTag(std::string_view tag) {
  return tag.size() == 32 && tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool isSupported(const ProviderInfo& info, const Query& query) {
  if (!info.metric(query.metric)) return false;
  if (query.kind == QueryKind::total || query.kind == QueryKind::series) return true;
  const std::vector<std::string>& byCountry = info.dimensions.front().metrics;
  return query.kind == QueryKind::list && query.dimension == info.dimensions.front().id &&
         std::ranges::find(byCountry, query.metric) != byCountry.end();
}

// The figure of one day: its own record, 0 when the day was not loaded.
double dayValue(const std::string& metric, const Traffic& days, double day) {
  const auto found = days.find(utcDayKey(day));
  return found == days.end() ? 0 : value(metric, {found->second});
}

std::vector<Row> countryRows(const std::string& metric, const std::vector<Day>& days) {
  const size_t index = metric == "requests" ? 0 : metric == "threats" ? 1 : 2;
  std::map<std::string, double> sums;
  for (const Day& day : days) {
    for (const auto& [country, figures] : day.countries) sums[country] += figures[index];
  }
  std::vector<Row> rows;
  for (const auto& [country, sum] : sums) {
    rows.push_back(
        {.label = CountryNames::english(country).value_or(country), .value = sum, .extra = country});
  }
  return topRows(std::move(rows), {.cap = kTopCountries, .positiveOnly = true});
}

struct Answering {
  const Traffic& days;
  double from;  // the first day loaded
  double now;
};

QueryResult answer(const Answering& run, const Query& query) {
  const DayWindow w = OpsKit::win(query.range, run.now);
  const MetricUnit unit = query.metric == "cache_ratio" && query.kind != QueryKind::list ? MetricUnit::percent
                                                                                         : MetricUnit::count;
  std::optional<std::string> historyNote;
  if (w.start < run.from) historyNote = "History on this zone's plan starts " + utcDayKey(run.from) + ".";
  const std::vector<Day> window = cloudflare::slice(run.days, w.start, w.days);
  QueryResult result{.status = "ok", .unit = unit, .asOf = run.now, .note = historyNote};
  switch (query.kind) {
    case QueryKind::total:
      result.value = value(query.metric, window);
      if (w.prevStart >= run.from) {
        result.previous = value(query.metric, cloudflare::slice(run.days, w.prevStart, w.days));
      }
      if (!historyNote && query.metric == "visitors" && w.days >= 2)
        result.note = "Daily unique visitors added up.";
      break;
    case QueryKind::series: {
      std::vector<Point> points;
      for (int i = 0; i < w.days; ++i) {
        const double day = utcDayAfter(w.start, i);
        points.push_back({.t = day, .v = dayValue(query.metric, run.days, day)});
      }
      result.series = std::move(points);
      if (query.metric != "visitors") result.value = value(query.metric, window);
      if (window.empty()) result.status = "empty";
      break;
    }
    default:
      result.rows = countryRows(query.metric, window);
      if (result.rows->empty()) result.status = "empty";
      break;
  }
  if (!hasPossibleFigures(result)) return QueryResult::failed(kImpossible, MetricUnit::count, run.now);
  return result;
}

std::map<std::string, QueryResult> failEvery(
    const std::vector<Query>& queries, const std::function<std::optional<std::string>(const Query&)>& message,
    double now) {
  std::map<std::string, QueryResult> results;
  for (const Query& query : queries) {
    if (std::optional<std::string> text = message(query)) {
      results[query.key()] = QueryResult::failed(std::move(*text), MetricUnit::count, now);
    }
  }
  failUnanswered(queries, results, now);
  return results;
}

}  // namespace cloudflare

std::map<std::string, QueryResult> CloudflareConnector::fetch(const ProjectRecord& project,
                                                              const std::vector<Query>& queries,
                                                              const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", "Cloudflare");
  const std::string& zoneTag = project.externalId;
  if (!cloudflare::isZoneTag(zoneTag))
    throw MorviError(MorviError::Kind::invalid, "This Cloudflare zone id is not valid.");

  std::vector<Query> supported;
  for (const Query& query : queries) {
    if (cloudflare::isSupported(info(), query)) supported.push_back(query);
  }
  if (supported.empty())
    return cloudflare::failEvery(
        queries, [](const Query&) { return std::nullopt; }, ctx.now);

  const cloudflare::Plan plan = cloudflare::plan(*ctx.cache, token, zoneTag, ctx.now, ctx.stop);
  if (!plan.enabled) {
    return cloudflare::failEvery(
        queries,
        [this](const Query& query) -> std::optional<std::string> {
          if (!info().metric(query.metric)) return std::nullopt;
          return "This zone's plan does not include daily HTTP analytics.";
        },
        ctx.now);
  }

  const double today = Days::startOfDay(ctx.now, OpsKit::utcZone());
  const int64_t span = std::min(plan.maxDays, plan.pageSize);
  double needed = today;
  double later = today;
  for (const Query& query : supported) {
    const DayWindow w = OpsKit::win(query.range, ctx.now);
    needed = std::min(needed, query.kind == QueryKind::total ? w.prevStart : w.start);
    later = std::min(later, w.start);
  }
  const double kept = utcDayAfter(today, static_cast<int>(1 - plan.historyDays));
  const double reach = utcDayAfter(today, static_cast<int>(1 - cloudflare::kMaxRequests * span));
  double from = std::max({needed, kept, reach});

  const cloudflare::Span load{
      .token = token,
      .zoneTag = zoneTag,
      .last = today,
      .chunkDays = span,
      .countries = std::ranges::any_of(supported, [](const Query& q) { return q.kind == QueryKind::list; }),
      .stop = ctx.stop};
  cloudflare::Loaded loaded = cloudflare::load(load, from);
  if (cloudflare::isLimit(loaded.errors) && later > from) {
    from = later;
    loaded = cloudflare::load(load, from);
  }
  if (!loaded.errors.empty()) {
    const std::string message =
        cloudflare::isLimit(loaded.errors)
            ? "This zone's plan does not keep that much history."
            : "Cloudflare could not answer: " +
                  Text::firstCharacters(loaded.errors.front(), cloudflare::kMessageCharacters);
    return cloudflare::failEvery(
        queries,
        [&](const Query& query) -> std::optional<std::string> {
          if (!cloudflare::isSupported(info(), query)) return std::nullopt;
          return message;
        },
        ctx.now);
  }

  std::map<std::string, QueryResult> results;
  const cloudflare::Answering run{.days = loaded.days, .from = from, .now = ctx.now};
  for (const Query& query : supported) results[query.key()] = cloudflare::answer(run, query);
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
