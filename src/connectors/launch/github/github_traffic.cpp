#include <set>

#include "connectors/launch/github/github_api.h"
#include "connectors/launch/github/github_fetch_state.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/day_book_answers.h"
#include "connectors/shared/day_book_refill.h"
#include "connectors/shared/top_rows.h"
#include "core/support/json_access.h"

namespace morvi::github {

constexpr const char* kNoTraffic =
    "GitHub only shows traffic to tokens with push access to the repository and the Administration read "
    "permission.";
constexpr const char* kUniquesNote = "Daily uniques added up: someone back on two days counts twice.";
constexpr const char* kPopularNote = "Last 14 days, whatever the range.";
constexpr int kTrafficDays = 14;
// GitHub's reply also holds the day before those 14, the oldest of its fortnight.
constexpr int kReplyDays = kTrafficDays + 1;

struct TrafficRow {
  const char* path;
  const char* total;
  const char* unique;
};

bool isDaily(const Query& query) {
  return query.kind == QueryKind::total || query.kind == QueryKind::series;
}

void readTraffic(GitHubFetchState& state, const TrafficRow& row) {
  std::vector<const Query*> selected;
  for (const Query& query : state.supported) {
    if ((query.metric == row.total || query.metric == row.unique) && isDaily(query))
      selected.push_back(&query);
  }
  if (selected.empty()) return;
  const double now = state.ctx.now;
  const auto response =
      get(state.path + "/traffic/" + row.path, state.token, {}, kJson, true, state.ctx.stop);
  if (!response) {
    for (const Query* query : selected) {
      state.results[query->key()] = QueryResult::failed(kNoTraffic, MetricUnit::count, now);
    }
    return;
  }
  const std::string key = state.storeKey(row.path);
  DayBook book = DayBook::load(*state.ctx.cache, key);
  const double todayStart = today(now);
  for (int back = 0; back < kTrafficDays; ++back) book.days[utcDayKey(utcDayAfter(todayStart, -back))] = {};
  std::set<std::string> replyDays;
  for (int back = 0; back < kReplyDays; ++back) replyDays.insert(utcDayKey(utcDayAfter(todayStart, -back)));
  const Json body = response->object();
  for (const Json& element : JsonAccess::checkedArray(body, row.path)) {
    const auto timestamp = JsonAccess::string(element, "timestamp");
    if (!timestamp) continue;
    const std::string day = timestamp->substr(0, 10);
    if (!replyDays.contains(day) && !book.days.contains(day)) continue;
    DayBook::Entry entry;
    entry.add(row.total, JsonAccess::checkedNumber(element, "count").value_or(0));
    entry.add(row.unique, JsonAccess::checkedNumber(element, "uniques").value_or(0));
    book.days[day] = std::move(entry);
  }
  book.save(*state.ctx.cache, key);
  for (const Query* query : selected) {
    const bool noted = query->metric == row.unique && query->days() >= 2;
    state.results[query->key()] = flow(*query, book, query->metric, MetricUnit::count, std::nullopt, now,
                                       noted ? std::optional<std::string>(kUniquesNote) : std::nullopt,
                                       KeptDays{.service = "GitHub", .keeps = kReplyDays});
  }
}

std::optional<Row> popularRow(const Json& element, const std::string& labelKey, const std::string& valueKey) {
  const auto label = JsonAccess::string(element, labelKey);
  const auto value = element.find(valueKey);
  if (!label || value == element.end() || !(value->is_number() || value->is_string())) return std::nullopt;
  const auto number = JsonAccess::number(element, valueKey);
  if (!number) return std::nullopt;
  return Row{.label = *label, .value = *number, .extra = JsonAccess::string(element, "title")};
}

void traffic(GitHubFetchState& state) {
  for (const TrafficRow& row :
       {TrafficRow{"views", "views", "unique_visitors"}, TrafficRow{"clones", "clones", "unique_cloners"}}) {
    readTraffic(state, row);
  }
}

void popular(GitHubFetchState& state) {
  const double now = state.ctx.now;
  for (const Query& query : state.supported) {
    if (query.kind != QueryKind::list || !query.dimension) continue;
    const std::string& dimension = *query.dimension;
    if (dimension != "referrers" && dimension != "paths") continue;
    if (query.metric != "views" && query.metric != "unique_visitors") continue;
    const auto response =
        get(state.path + "/traffic/popular/" + dimension, state.token, {}, kJson, true, state.ctx.stop);
    const Json body = response ? response->json() : Json();
    if (!response || !isListOfObjects(body)) {
      state.results[query.key()] = QueryResult::failed(kNoTraffic, MetricUnit::count, now);
      continue;
    }
    const std::string labelKey = dimension == "referrers" ? "referrer" : "path";
    const std::string valueKey = query.metric == "views" ? "count" : "uniques";
    std::vector<Row> rows;
    for (const Json& element : body) {
      if (auto row = popularRow(element, labelKey, valueKey)) rows.push_back(std::move(*row));
    }
    rows = topRows(std::move(rows), {.cap = DayBook::maxTopRows, .ties = RowTies::asListed});
    QueryResult result = QueryResult::empty(MetricUnit::count, now);
    if (!rows.empty()) result.status = "ok";
    result.rows = std::move(rows);
    result.note = kPopularNote;
    state.results[query.key()] = std::move(result);
  }
}

}  // namespace morvi::github
