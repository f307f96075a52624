#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "connectors/shared/query_days.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/stores/googleplay/google_play_api.h"
#include "connectors/stores/googleplay/google_play_connector.h"
#include "connectors/stores/store_figures.h"
#include "core/engine/series_math.h"
#include "core/support/numbers.h"

namespace morvi::googleplay {

using PerDay = std::map<std::string, std::map<std::string, double>>;

struct RateSet {
  const char* set;
  std::map<std::string, std::string> metrics;  // metric id → the API's name
};

const std::vector<RateSet>& rateSets() {
  static const std::vector<RateSet> sets = {
      {"crashRateMetricSet",
       {{"crash_rate", "crashRate"},
        {"user_perceived_crash_rate", "userPerceivedCrashRate"},
        {"active_users", "distinctUsers"}}},
      {"anrRateMetricSet", {{"anr_rate", "anrRate"}, {"user_perceived_anr_rate", "userPerceivedAnrRate"}}},
  };
  return sets;
}

bool isDaily(const Query& query) {
  return query.kind == QueryKind::total || query.kind == QueryKind::series;
}

std::vector<std::string> dayKeys(double start, int count, TimeZone zone) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back(Days::string(Days::add(i, start, zone), zone));
  return keys;
}

// The window's mean of a metric: weighted by each day's distinct users (at least 1) and as a
// percentage for rates, plain for active users; none when no day has a value. A sum that leaves a
// double's range gives a mean that is no number, which the caller refuses.
std::optional<double> over(const PerDay& perDay, const std::string& api, bool plain, double start, int days,
                           TimeZone zone) {
  double total = 0;
  double weights = 0;
  for (const auto& key : dayKeys(start, days, zone)) {
    const auto day = perDay.find(key);
    if (day == perDay.end()) continue;
    const auto value = day->second.find(api);
    if (value == day->second.end()) continue;
    double weight = 1;
    if (!plain) {
      const auto users = day->second.find("distinctUsers");
      if (users != day->second.end()) weight = std::max(1.0, users->second);
    }
    total += value->second * weight;
    weights += weight;
  }
  if (weights == 0) return std::nullopt;
  if (!std::isfinite(total) || !std::isfinite(weights)) return std::numeric_limits<double>::quiet_NaN();
  return total / weights * (plain ? 1 : 100);
}

// Whether the window holds a figure that cannot be true: a rate outside 0 to 1, a negative number
// of users, or a mean that is no number.
bool impossible(const PerDay& perDay, const std::string& api, bool plain, double start, int days,
                TimeZone zone, const std::optional<double>& mean) {
  if (mean && !std::isfinite(*mean)) return true;
  for (const auto& key : dayKeys(start, days, zone)) {
    const auto day = perDay.find(key);
    if (day == perDay.end()) continue;
    const auto value = day->second.find(api);
    if (value != day->second.end() && !(value->second >= 0 && (plain || value->second <= 1))) return true;
    const auto users = day->second.find("distinctUsers");
    if (users != day->second.end() && !(users->second >= 0)) return true;
  }
  return false;
}

Point seriesPoint(const PerDay& perDay, const std::string& api, bool plain, double start, int index,
                  TimeZone zone) {
  const double day = Days::add(index, start, zone);
  double v = 0;
  const auto found = perDay.find(Days::string(day, zone));
  if (found != perDay.end()) {
    const auto value = found->second.find(api);
    if (value != found->second.end()) v = value->second * (plain ? 1 : 100);
  }
  return {.t = day, .v = std::isfinite(v) ? v : 0};
}

void rateStage(const RateSet& entry, const std::vector<Query>& queries, const Fetch& fetch) {
  std::vector<Query> wanted;
  std::set<std::string> names = {"distinctUsers"};
  for (const Query& query : queries) {
    const auto api = entry.metrics.find(query.metric);
    if (api == entry.metrics.end() || !isDaily(query)) continue;
    wanted.push_back(query);
    names.insert(api->second);
  }
  if (wanted.empty()) return;
  const auto [from, to] = span(wanted, fetch);
  const auto rows =
      vitals(entry.set, fetch.package, fetch.account, std::vector<std::string>(names.begin(), names.end()),
             {}, from, to, fetch.ctx.stop);
  PerDay perDay;
  for (const auto& row : rows) perDay[row.day] = row.values;
  for (const Query& query : wanted) {
    const DayWindow window = Days::windows(query.range, fetch.ctx.now, fetch.zone);
    const std::string& api = entry.metrics.at(query.metric);
    const bool plain = query.metric == "active_users";
    QueryResult result;
    result.value = over(perDay, api, plain, window.start, window.days, fetch.zone);
    if (impossible(perDay, api, plain, window.start, window.days, fetch.zone, result.value)) {
      fetch.results[query.key()] = QueryResult::failed(
          plain ? "Google Play sent a number of users that cannot be true, so it cannot be shown."
                : "Google Play sent a rate outside 0 to 100%, so it cannot be shown.",
          MetricUnit::count, fetch.ctx.now);
      continue;
    }
    if (query.kind == QueryKind::total) {
      result.previous = Numbers::finite(over(perDay, api, plain, window.prevStart, window.days, fetch.zone));
    } else {
      result.series.emplace();
      for (int i = 0; i < window.days; ++i) {
        result.series->push_back(seriesPoint(perDay, api, plain, window.start, i, fetch.zone));
      }
    }
    result.status = result.value ? "ok" : "empty";
    result.unit = plain ? MetricUnit::count : MetricUnit::percent;
    result.asOf = fetch.ctx.now;
    result.dataDate = latestDay(perDay);
    if (plain) result.note = "Average per day. Google rounds this number.";
    fetch.results[query.key()] = std::move(result);
  }
}

void errorStage(const std::vector<Query>& queries, const Fetch& fetch) {
  std::vector<Query> errs;
  std::copy_if(queries.begin(), queries.end(), std::back_inserter(errs),
               [](const Query& query) { return query.metric == "errors" && isDaily(query); });
  if (errs.empty()) return;
  const auto [from, to] = span(errs, fetch);
  const auto rows = vitals("errorCountMetricSet", fetch.package, fetch.account, {"errorReportCount"},
                           {"reportType"}, from, to, fetch.ctx.stop);
  DayMap totals;
  for (const auto& row : rows) {
    const auto count = row.values.find("errorReportCount");
    addWithinRange(totals[row.day], count == row.values.end() ? 0 : count->second);
  }
  for (const Query& query : errs) {
    QueryResult result = SeriesMath::answer(query, totals, MetricUnit::count, fetch.ctx.now, fetch.zone,
                                            std::nullopt, latestDay(totals));
    if (query.kind == QueryKind::series && result.status == "empty") result.status = "ok";
    fetch.results[query.key()] = std::move(result);
  }
}

void countryStage(const Query& query, const Fetch& fetch) {
  const DayWindow window = Days::windows(query.range, fetch.ctx.now, fetch.zone);
  const auto rows =
      vitals("crashRateMetricSet", fetch.package, fetch.account, {"distinctUsers"}, {"countryCode"},
             Days::string(window.start, fetch.zone), Days::string(window.end, fetch.zone), fetch.ctx.stop);
  std::set<std::string> days;
  std::map<std::string, double> sums;
  for (const auto& row : rows) {
    days.insert(row.day);
    if (row.label.empty()) continue;
    const auto users = row.values.find("distinctUsers");
    addWithinRange(sums[row.label], users == row.values.end() ? 0 : users->second);
  }
  const double dayCount = static_cast<double>(std::max<size_t>(days.size(), 1));
  std::vector<Row> out;
  for (const auto& [code, sum] : sums) {
    if (sum > 0) out.push_back({.label = countryName(code), .value = std::round(sum / dayCount)});
  }
  out = topRows(std::move(out), kStoreTopRows);
  QueryResult result;
  result.status = out.empty() ? "empty" : "ok";
  result.rows = std::move(out);
  result.unit = MetricUnit::count;
  result.asOf = fetch.ctx.now;
  if (!days.empty()) result.dataDate = *days.rbegin();
  result.note = "Average per day.";
  fetch.results[query.key()] = std::move(result);
}

std::pair<std::string, std::string> span(const std::vector<Query>& queries, const Fetch& fetch) {
  const double first = earliestStart(queries, fetch.ctx.now, fetch.zone);
  return {Days::string(first, fetch.zone), Days::string(Days::add(1, fetch.today, fetch.zone), fetch.zone)};
}

// One fetch of one app: the service account, the package and the answers so far, which every
// stage shares.
class GooglePlayFetch {
 public:
  GooglePlayFetch(const ProjectRecord& project, const FetchContext& ctx, ServiceAccount account)
      : account_(std::move(account)),
        ctx_(ctx),
        zone_(Days::currentZone()),
        stages_{.account = account_,
                .package = project.externalId,
                .ctx = ctx,
                .zone = zone_,
                .today = Days::startOfDay(ctx.now, zone_),
                .results = results_} {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    for (const RateSet& entry : rateSets()) rateStage(entry, queries, stages_);
    errorStage(queries, stages_);
    for (const Query& query : queries) {
      if (query.metric == "active_users" && query.kind == QueryKind::list && query.dimension == "countries") {
        countryStage(query, stages_);
      }
    }
    installStage(queries, stages_);
    reviewStage(queries, stages_);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  ServiceAccount account_;
  const FetchContext& ctx_;
  TimeZone zone_;
  std::map<std::string, QueryResult> results_;
  Fetch stages_;
};

}  // namespace morvi::googleplay

namespace morvi {

std::map<std::string, QueryResult> GooglePlayConnector::fetch(const ProjectRecord& project,
                                                              const std::vector<Query>& queries,
                                                              const FetchContext& ctx) const {
  return googleplay::GooglePlayFetch(project, ctx, googleplay::sourceAccount(ctx)).run(queries);
}

}  // namespace morvi
