#include <exception>

#include "connectors/launch/github/github_api.h"
#include "connectors/launch/github/github_fetch_state.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/day_book_refill.h"
#include "connectors/shared/listing_reach.h"
#include "core/engine/series_math.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::github {

constexpr const char* kPartialNote = "Only the newest 300 stars are read.";
constexpr const char* kPartialChartNote =
    "Only the newest 300 stars are read; the chart starts at the first day read whole.";
constexpr const char* kSnapshotNote =
    "Counted on this computer from one snapshot a day; GitHub does not list stargazers for this token.";

std::optional<std::string> readMarker(const GitHubFetchState& state, const std::string& key) {
  try {
    return state.ctx.cache->kv(key);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void writeMarker(const GitHubFetchState& state, const std::string& key,
                 const std::optional<std::string>& value) {
  try {
    state.ctx.cache->setKV(key, value);
  } catch (const std::exception&) {
    // A lost marker only costs one more stargazer request.
  }
}

// The stars read cover the days from `coveredFrom` on: a figure whose range lies within them is
// whole and says nothing of the cap, even when its previous period reaches further back (it then
// has no previous value); a chart leaves out the days before them rather than show them empty.
QueryResult fromStargazers(const Query& query, const StarDays& days, double now) {
  QueryResult result =
      SeriesMath::answer(query, days.byDay, MetricUnit::count, now, Days::utc(), std::nullopt, std::nullopt);
  const WholeDay whole = [&days](const std::string& day) { return day >= days.coveredFrom; };
  if (confineToDays(result, query, whole, now, Days::utc()) == Confined::current) {
    result.note = query.kind == QueryKind::series ? kPartialChartNote : kPartialNote;
  }
  return result;
}

QueryResult fromSnapshots(const GitHubFetchState& state, const Query& query) {
  const double now = state.ctx.now;
  const DayWindow window = Days::windows(query.range, now, Days::utc());
  const std::string prevStartKey = utcDayKey(window.prevStart);
  std::vector<Cache::DayValue> snapshots;
  try {
    snapshots = state.ctx.cache->daily(state.project.id, "stars",
                                       utcDayKey(utcDayAfter(window.prevStart, -1)), state.todayKey);
  } catch (const std::exception&) {
    snapshots.clear();
  }
  DayMap byDay;
  for (size_t i = 1; i < snapshots.size(); ++i) {
    byDay[snapshots[i].day] = std::max(0.0, snapshots[i].value - snapshots[i - 1].value);
  }
  QueryResult result =
      SeriesMath::answer(query, byDay, MetricUnit::count, now, Days::utc(), std::nullopt, std::nullopt);
  if (query.kind == QueryKind::total && (snapshots.empty() || prevStartKey < snapshots.front().day)) {
    result.previous.reset();
  }
  if (query.kind == QueryKind::series && result.status == "empty" && !snapshots.empty()) result.status = "ok";
  result.note = kSnapshotNote;
  return result;
}

void newStars(GitHubFetchState& state) {
  std::vector<Query> selected;
  for (const Query& query : state.supported) {
    if (query.metric == "new_stars" && (query.kind == QueryKind::total || query.kind == QueryKind::series)) {
      selected.push_back(query);
    }
  }
  if (selected.empty()) return;
  const double first = earliestDay(selected, state.ctx.now, 0);
  const std::string marker = state.storeKey("stars-refused");
  std::optional<StarDays> days;
  if (readMarker(state, marker) != state.todayKey) {
    const double stars = JsonAccess::checkedNumber(state.repositoryObject, "stargazers_count").value_or(0);
    days = recentStars(state.repository, state.token, stars, first, state.ctx.stop);
    writeMarker(state, marker, days ? std::nullopt : std::optional<std::string>(state.todayKey));
  }
  for (const Query& query : selected) {
    state.results[query.key()] =
        days ? fromStargazers(query, *days, state.ctx.now) : fromSnapshots(state, query);
  }
}

}  // namespace morvi::github
