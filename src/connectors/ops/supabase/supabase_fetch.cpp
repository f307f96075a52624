#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "connectors/ops/ops_kit.h"
#include "connectors/ops/supabase/supabase_api.h"
#include "connectors/ops/supabase/supabase_connector.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/top_rows.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/model/possible_figures.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace supabase {

constexpr const char* kHistoryNote = "Supabase reports seven days; older days build up on this computer.";
constexpr int kReportedDays = 7;
constexpr const char* kImpossibleCounts =
    "Supabase sent request counts that cannot be true (negative or too large).";
constexpr const char* kImpossibleDisk =
    "Supabase sent disk figures that cannot be true (negative, too large, or more used than the disk holds).";
// Enough names for the note to be read at a glance.
constexpr size_t kMostNamesListed = 10;

bool isRef(std::string_view ref) {
  return !ref.empty() &&
         std::ranges::all_of(ref, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

bool isUnhealthyQuery(const Query& query) {
  return query.metric == "services_unhealthy" &&
         (query.kind == QueryKind::total || query.kind == QueryKind::realtime);
}

bool isDiskQuery(const Query& query) {
  return (query.metric == "disk_used" || query.metric == "disk_used_percent") &&
         query.kind == QueryKind::total;
}

MetricUnit diskUnit(const Query& query) {
  return query.metric == "disk_used_percent" ? MetricUnit::percent : MetricUnit::count;
}

std::vector<const Query*> group(const std::vector<Query>& queries,
                                const std::function<bool(const Query&)>& belongs) {
  std::vector<const Query*> members;
  for (const Query& query : queries) {
    if (belongs(query)) members.push_back(&query);
  }
  return members;
}

struct Step {
  const std::vector<const Query*>& queries;
  std::map<std::string, QueryResult>& results;
  double now;
};

// Runs one reader and answers its group. A provider or invalid failure fails just the group;
// every other failure ends the fetch.
void run(const Step& step, const std::function<MetricUnit(const Query&)>& unit,
         const std::function<void()>& answer) {
  if (step.queries.empty()) return;
  try {
    answer();
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::provider && error.kind() != MorviError::Kind::invalid) throw;
    for (const Query* query : step.queries) {
      step.results[query->key()] = QueryResult::failed(error.message(), unit(*query), step.now);
    }
  }
}

// Service metric → day → requests, from the usage buckets.
std::map<std::string, DayMap> replyDays(const std::vector<Json>& buckets) {
  std::map<std::string, DayMap> byService;
  for (const Json& bucket : buckets) {
    const std::optional<std::string> stamp = JsonAccess::string(bucket, "timestamp");
    if (!stamp || stamp->size() < 10) continue;
    const std::string day = stamp->substr(0, 10);
    for (const Service& service : services) {
      byService[service.metric][day] += JsonAccess::number(bucket, service.countKey).value_or(0);
    }
  }
  return byService;
}

// Keeps every reply day but the newest, and none from today on: those days may still grow.
void keepHistory(Cache& cache, const std::string& projectId, const std::map<std::string, DayMap>& byService,
                 const std::string& todayKey) {
  std::set<std::string> days;
  for (const auto& [metric, byDay] : byService) {
    for (const auto& entry : byDay) days.insert(entry.first);
  }
  if (days.size() < 2) return;
  days.erase(std::prev(days.end()));
  for (const auto& [metric, byDay] : byService) {
    for (const std::string& day : days) {
      if (day >= todayKey) continue;
      const auto found = byDay.find(day);
      if (const std::optional<double> value = Numbers::finite(found == byDay.end() ? 0 : found->second)) {
        cache.setDaily(projectId, metric, day, *value);
      }
    }
  }
}

struct Usage {
  const std::vector<const Query*>& queries;
  const ProjectRecord& project;
  Cache& cache;
  double now;
};

void answerUsage(const Usage& usage, const std::vector<Json>& buckets,
                 std::map<std::string, QueryResult>& results) {
  const TimeZone utc = OpsKit::utcZone();
  const std::string todayKey = utcDayKey(Days::startOfDay(usage.now, utc));
  std::map<std::string, DayMap> merged = replyDays(buckets);
  keepHistory(usage.cache, usage.project.id, merged, todayKey);

  double first = Days::startOfDay(usage.now, utc);
  for (const Query* query : usage.queries) {
    const DayWindow w = OpsKit::win(query->range, usage.now);
    first = std::min(first, query->kind == QueryKind::total ? w.prevStart : w.start);
  }
  DayMap& all = merged["api_requests"];
  for (const Service& service : services) {
    DayMap& byDay = merged[service.metric];
    for (const Cache::DayValue& kept :
         usage.cache.daily(usage.project.id, service.metric, utcDayKey(first), todayKey)) {
      byDay[kept.day] = kept.value;
    }
    for (const auto& [day, value] : byDay) all[day] += value;
  }
  const std::string oldest = all.empty() ? todayKey : all.begin()->first;

  for (const Query* query : usage.queries) {
    const DayWindow w = OpsKit::win(query->range, usage.now);
    std::optional<std::string> note;
    if (utcDayKey(w.start) < oldest) note = kHistoryNote;
    QueryResult answer;
    if (query->kind == QueryKind::list) {
      std::vector<Row> rows;
      for (const Service& service : services) {
        rows.push_back(serviceRow(service, merged, w));
      }
      rows = topRows(std::move(rows), {.cap = services.size(), .positiveOnly = true});
      answer = {.status = rows.empty() ? "empty" : "ok",
                .rows = std::move(rows),
                .unit = MetricUnit::count,
                .asOf = usage.now};
    } else {
      const DayMap& byDay = merged[query->metric];
      // Days before the oldest one reported or kept here are not known: they are not drawn.
      const SeriesMath::Reach reach{.service = "Supabase",
                                    .keeps = kReportedDays,
                                    .holds = [&oldest](const std::string& day) { return day >= oldest; }};
      answer = SeriesMath::answer(*query, byDay, MetricUnit::count, usage.now, utc, std::nullopt, std::nullopt,
                                  reach);
      // The sums leave out a day that is no number and drop a figure that overflowed.
      const bool previousKnown = utcDayKey(w.prevStart) >= oldest;
      const bool lost =
          (!answer.value && answer.status != "empty") ||
          (query->kind == QueryKind::total && previousKnown && !answer.previous) ||
          !std::ranges::all_of(byDay, [](const auto& day) { return std::isfinite(day.second); });
      if (lost) answer.value = std::numeric_limits<double>::quiet_NaN();
    }
    answer.note = note;
    if (!hasPossibleFigures(answer))
      answer = QueryResult::failed(kImpossibleCounts, MetricUnit::count, usage.now);
    results[query->key()] = std::move(answer);
  }
}

QueryResult unhealthy(const std::vector<Json>& services, double now) {
  std::vector<std::string> names;
  for (const Json& service : services) {
    if (JsonAccess::string(service, "status") != "UNHEALTHY") continue;
    if (std::optional<std::string> name = JsonAccess::string(service, "name"))
      names.push_back(std::move(*name));
  }
  std::ranges::sort(names);
  QueryResult answer{
      .status = "ok", .value = static_cast<double>(names.size()), .unit = MetricUnit::count, .asOf = now};
  if (names.empty()) return answer;
  const size_t listed = std::min(names.size(), kMostNamesListed);
  std::string note = names.front();
  for (size_t i = 1; i < listed; ++i) note.append(", ").append(names[i]);
  if (names.size() > listed) note += " and " + std::to_string(names.size() - listed) + " more";
  answer.note = std::move(note);
  return answer;
}

QueryResult disk(const Query& query, const Json& metrics, double now) {
  const double used = JsonAccess::number(metrics, "fs_used_bytes").value_or(0);
  const double size = JsonAccess::number(metrics, "fs_size_bytes").value_or(0);
  QueryResult answer;
  if (query.metric == "disk_used") {
    answer = {.status = "ok", .value = used, .unit = MetricUnit::count, .asOf = now};
  } else if (!(size > 0)) {
    return QueryResult::empty(MetricUnit::percent, now);
  } else {
    answer = {.status = "ok", .value = used / size * 100, .unit = MetricUnit::percent, .asOf = now};
  }
  if (!hasPossibleFigures(answer)) return QueryResult::failed(kImpossibleDisk, answer.unit, now);
  return answer;
}

// One fetch of one project: its address under the API, the token and the answers, one group of
// requests after the other.
class SupabaseFetch {
 public:
  SupabaseFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : project_(project),
        ctx_(ctx),
        token_(std::move(token)),
        base_(std::string(kApi) + "/v1/projects/" + project.externalId) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) const {
    if (!isRef(project_.externalId)) {
      throw MorviError(MorviError::Kind::invalid, "This Supabase project ref is not valid.");
    }
    std::map<std::string, QueryResult> results;
    const auto count = [](const Query&) { return MetricUnit::count; };

    const std::vector<const Query*> requests = group(queries, needsUsage);
    supabase::run({requests, results, ctx_.now}, count, [&] {
      const std::vector<Json> buckets = usageCounts(base_, token_, ctx_.stop);
      answerUsage({requests, project_, *ctx_.cache, ctx_.now}, buckets, results);
    });
    const std::vector<const Query*> health = group(queries, isUnhealthyQuery);
    supabase::run({health, results, ctx_.now}, count, [&] {
      const QueryResult answer = unhealthy(serviceHealth(base_, token_, ctx_.stop), ctx_.now);
      for (const Query* query : health) results[query->key()] = answer;
    });
    const std::vector<const Query*> disks = group(queries, isDiskQuery);
    supabase::run({disks, results, ctx_.now}, diskUnit, [&] {
      const Json metrics = diskUtil(base_, token_, ctx_.stop);
      for (const Query* query : disks) results[query->key()] = disk(*query, metrics, ctx_.now);
    });
    failUnanswered(queries, results, ctx_.now);
    return results;
  }

 private:
  const ProjectRecord& project_;
  const FetchContext& ctx_;
  std::string token_;
  std::string base_;
};

}  // namespace supabase

std::map<std::string, QueryResult> SupabaseConnector::fetch(const ProjectRecord& project,
                                                            const std::vector<Query>& queries,
                                                            const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", "Supabase");
  return supabase::SupabaseFetch(project, ctx, token).run(queries);
}

}  // namespace morvi
