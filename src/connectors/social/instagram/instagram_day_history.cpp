#include "connectors/social/instagram/instagram_day_history.h"

#include <algorithm>
#include <set>

#include "connectors/shared/listing_reach.h"
#include "connectors/shared/query_days.h"
#include "connectors/social/instagram/instagram_api.h"
#include "core/engine/series_math.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_codec.h"

namespace morvi::instagram {

constexpr int kRequestBudget = 30;
constexpr const char* kLoadingNote = "Older days are still loading and fill in over the next refreshes.";

using DayValues = std::map<std::string, double>;

// A stored day: an object of numbers, else nothing is known of that day.
DayValues storedDay(const FetchContext& ctx, const std::string& key) {
  const std::optional<std::string> text = ctx.cache->kv(key);
  const std::optional<Json> object = text ? JsonCodec::parse(*text) : std::nullopt;
  DayValues values;
  if (!object || !object->is_object()) return values;
  for (const auto& [name, value] : object->items()) {
    if (!value.is_number()) return {};
    values[name] = value.get<double>();
  }
  return values;
}

void storeDay(const FetchContext& ctx, const std::string& key, const DayValues& values) {
  Json object = Json::object();
  for (const auto& [name, value] : values) object[name] = value;
  if (!JsonCodec::containsNonFinite(object)) ctx.cache->setKV(key, JsonCodec::dumpCompact(object));
}

void answerDailySeries(const std::vector<const Query*>& queries, const std::string& token,
                       const ProjectRecord& project, const FetchContext& ctx,
                       std::map<std::string, QueryResult>& results) {
  const TimeZone tz = Days::currentZone();
  std::set<std::string> nameSet;
  for (const Query* query : queries) nameSet.insert(insights().at(query->metric));
  const std::vector<std::string> names(nameSet.begin(), nameSet.end());

  const double firstDay = earliestStart(queries, ctx.now, tz, {.previous = PreviousWindow::never});
  const double today = Days::startOfDay(ctx.now, tz);
  const bool onlyYesterday =
      std::ranges::all_of(queries, [](const Query* query) { return query->range == "yesterday"; });
  const double settledBy = Days::add(-2, today, tz);

  std::optional<std::string> failure;
  int budget = kRequestBudget;
  std::map<std::string, DayValues> book;
  for (double day = onlyYesterday ? Days::add(-1, today, tz) : today; day >= firstDay;) {
    const std::string dayKey = Days::string(day, tz);
    const std::string key = "instagram:day:" + project.id + ":" + dayKey;
    DayValues values = storedDay(ctx, key);
    std::vector<std::string> missing;
    std::ranges::copy_if(names, std::back_inserter(missing),
                         [&](const std::string& name) { return !values.contains(name); });
    if (!missing.empty() && !failure && budget > 0) {
      --budget;
      try {
        const std::map<std::string, double> sums =
            totals(token, missing, day, Days::add(1, day, tz), ctx.stop);
        for (const std::string& name : missing) {
          const auto found = sums.find(name);
          values[name] = found == sums.end() ? 0 : found->second;
        }
        if (day <= settledBy) storeDay(ctx, key, values);
      } catch (const MorviError& error) {
        if (error.kind() != MorviError::Kind::provider) throw;
        failure = error.message();
      }
    }
    book[dayKey] = std::move(values);
    const double previous = Days::add(-1, day, tz);
    if (!(previous < day)) break;  // a calendar that cannot step back would loop for ever
    day = previous;
  }

  for (const Query* query : queries) {
    if (failure) {
      results[query->key()] = QueryResult::failed(*failure, MetricUnit::count, ctx.now);
      continue;
    }
    const std::string& name = insights().at(query->metric);
    DayMap byDay;
    for (const auto& [dayKey, values] : book) {
      if (const auto found = values.find(name); found != values.end()) byDay[dayKey] = found->second;
    }
    QueryResult result =
        SeriesMath::answer(*query, byDay, MetricUnit::count, ctx.now, tz, std::nullopt, std::nullopt);
    if (unique().contains(query->metric)) result.value.reset();
    // A day not asked yet is unknown, not a day of 0: the chart leaves it out until a later
    // refresh has asked it.
    const auto loaded = [&](const std::string& dayKey) { return byDay.contains(dayKey); };
    if (confineToDays(result, *query, loaded, ctx.now, tz) != Confined::nothing) result.note = kLoadingNote;
    results[query->key()] = std::move(result);
  }
}

}  // namespace morvi::instagram
