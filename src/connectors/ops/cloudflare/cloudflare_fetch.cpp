#include <algorithm>
#include <functional>
#include <utility>

#include "connectors/ops/cloudflare/cloudflare_api.h"
#include "connectors/ops/cloudflare/cloudflare_connector.h"
#include "connectors/ops/cloudflare/cloudflare_days.h"
#include "connectors/ops/cloudflare/cloudflare_limits.h"
#include "connectors/ops/ops_kit.h"
#include "connectors/shared/country_names.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/top_rows.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/model/possible_figures.h"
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
        // A day before the plan's history is not known, so it is not drawn as a zero.
        if (day < run.from) continue;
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

// One fetch of one zone: its plan, then every day the queries need in as few loads as the plan
// allows, answered from those days; a plan or load that cannot serve fails every supported query.
class CloudflareFetch {
 public:
  CloudflareFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : ctx_(ctx),
        token_(std::move(token)),
        zoneTag_(project.externalId),
        info_(CloudflareConnector().info()) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    if (!isZoneTag(zoneTag_))
      throw MorviError(MorviError::Kind::invalid, "This Cloudflare zone id is not valid.");

    std::vector<Query> supported;
    for (const Query& query : queries) {
      if (isSupported(info_, query)) supported.push_back(query);
    }
    if (supported.empty())
      return failEvery(
          queries, [](const Query&) { return std::nullopt; }, ctx_.now);

    const Plan plan = cloudflare::plan(*ctx_.cache, token_, zoneTag_, ctx_.now, ctx_.stop);
    if (!plan.enabled) {
      return failEvery(
          queries,
          [this](const Query& query) -> std::optional<std::string> {
            if (!info_.metric(query.metric)) return std::nullopt;
            return "This zone's plan does not include daily HTTP analytics.";
          },
          ctx_.now);
    }
    return answerFromDays(queries, supported, plan);
  }

 private:
  std::map<std::string, QueryResult> answerFromDays(const std::vector<Query>& queries,
                                                    const std::vector<Query>& supported, const Plan& plan) {
    const double today = Days::startOfDay(ctx_.now, OpsKit::utcZone());
    const int64_t span = std::min(plan.maxDays, plan.pageSize);
    double needed = today;
    double later = today;
    for (const Query& query : supported) {
      const DayWindow w = OpsKit::win(query.range, ctx_.now);
      needed = std::min(needed, query.kind == QueryKind::total ? w.prevStart : w.start);
      later = std::min(later, w.start);
    }
    const double kept = utcDayAfter(today, static_cast<int>(1 - plan.historyDays));
    const double reach = utcDayAfter(today, static_cast<int>(1 - kMaxRequests * span));
    double from = std::max({needed, kept, reach});

    const Span loading{
        .token = token_,
        .zoneTag = zoneTag_,
        .last = today,
        .chunkDays = span,
        .countries = std::ranges::any_of(supported, [](const Query& q) { return q.kind == QueryKind::list; }),
        .stop = ctx_.stop};
    Loaded loaded = load(loading, from);
    if (isLimit(loaded.errors) && later > from) {
      from = later;
      loaded = load(loading, from);
    }
    if (!loaded.errors.empty()) {
      const std::string message = isLimit(loaded.errors)
                                      ? "This zone's plan does not keep that much history."
                                      : "Cloudflare could not answer: " +
                                            Text::firstCharacters(loaded.errors.front(), kMessageCharacters);
      return failEvery(
          queries,
          [&](const Query& query) -> std::optional<std::string> {
            if (!isSupported(info_, query)) return std::nullopt;
            return message;
          },
          ctx_.now);
    }

    std::map<std::string, QueryResult> results;
    const Answering answering{.days = loaded.days, .from = from, .now = ctx_.now};
    for (const Query& query : supported) results[query.key()] = answer(answering, query);
    failUnanswered(queries, results, ctx_.now);
    return results;
  }

  const FetchContext& ctx_;
  std::string token_;
  std::string zoneTag_;
  const ProviderInfo& info_;
};

}  // namespace cloudflare

std::map<std::string, QueryResult> CloudflareConnector::fetch(const ProjectRecord& project,
                                                              const std::vector<Query>& queries,
                                                              const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", "Cloudflare");
  return cloudflare::CloudflareFetch(project, ctx, token).run(queries);
}

}  // namespace morvi
