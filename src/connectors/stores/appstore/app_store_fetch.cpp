#include <algorithm>

#include "connectors/shared/query_days.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/stores/appstore/app_store_api.h"
#include "connectors/stores/appstore/app_store_connector.h"
#include "connectors/stores/appstore/app_store_token.h"
#include "connectors/stores/store_figures.h"
#include "core/engine/series_math.h"
#include "core/support/days.h"

namespace morvi::appstore {

// The per-day figures of the project's apps, built afresh for every fetch.
struct Figures {
  DayMap downloads;
  DayMap updates;
  DayMap units;
  std::map<std::string, DayMap> proceeds;  // currency → day → amount
  DayBreakdown countries;

  void add(const std::string& day, const AppDay& app) {
    addWithinRange(downloads[day], app.d);
    addWithinRange(updates[day], app.u);
    addWithinRange(units[day], app.n);
    for (const auto& [currency, amount] : app.p) addWithinRange(proceeds[currency][day], amount);
    for (const auto& [country, count] : app.c) addWithinRange(countries[day][country], count);
  }
};

bool isCountryList(const Query& query) {
  return query.kind == QueryKind::list && query.dimension == "countries" && query.metric == "downloads";
}

std::string loadingNote(size_t waiting) {
  return "Still loading history: " + std::to_string(waiting) + " more day" + (waiting == 1 ? "" : "s") +
         " on the next refreshes.";
}

}  // namespace morvi::appstore

namespace morvi {

std::map<std::string, QueryResult> AppStoreConnector::fetch(const ProjectRecord& project,
                                                            const std::vector<Query>& queries,
                                                            const FetchContext& ctx) const {
  const auto vendor = ctx.source.meta.find("vendor");
  if (vendor == ctx.source.meta.end()) {
    throw MorviError(MorviError::Kind::auth, "The vendor number is missing.");
  }
  const std::string bearer = appstore::token(ctx);
  std::vector<Query> answerable;
  std::copy_if(queries.begin(), queries.end(), std::back_inserter(answerable), [this](const Query& query) {
    const bool shaped =
        query.kind == QueryKind::total || query.kind == QueryKind::series || appstore::isCountryList(query);
    return shaped && metric(query.metric) != nullptr;
  });
  std::map<std::string, QueryResult> results;
  if (answerable.empty()) {
    failUnanswered(queries, results, ctx.now);
    return results;
  }
  const bool allApps = project.externalId == appstore::kAllApps;
  const std::string appSku = allApps ? std::string() : appstore::sku(project, bearer, *ctx.cache, ctx.stop);

  const TimeZone zone = Days::currentZone();
  const double today = Days::startOfDay(ctx.now, zone);
  std::vector<std::string> days;
  for (double day = earliestStart(answerable, ctx.now, zone); day < today; day = Days::add(1, day, zone))
    days.push_back(Days::string(day, zone));
  const std::string settledBefore = Days::string(Days::add(-3, today, zone), zone);
  const appstore::Reports loaded =
      appstore::reports(days, vendor->second, bearer, *ctx.cache, settledBefore, ctx.stop);

  appstore::Figures figures;
  std::optional<std::string> dataDate;
  for (const auto& [day, report] : loaded.byDay) {
    if (!report.apps.empty()) dataDate = day;
    for (const auto& [key, app] : report.apps) {
      if (allApps || key == appSku) figures.add(day, app);
    }
  }
  const CurrencyChoice money = mainCurrency(figures.proceeds);
  const std::string note = appstore::loadingNote(loaded.waiting.size());
  const auto has = [&](double start, int count) {
    for (int i = 0; i < count; ++i) {
      if (loaded.waiting.contains(Days::string(Days::add(i, start, zone), zone))) return true;
    }
    return false;
  };

  for (const Query& query : answerable) {
    const DayWindow window = Days::windows(query.range, ctx.now, zone);
    if (appstore::isCountryList(query)) {
      QueryResult result;
      result.rows = topRows(figures.countries, window.start, window.days, countryName);
      result.status = result.rows->empty() ? "empty" : "ok";
      result.unit = MetricUnit::count;
      result.asOf = ctx.now;
      result.dataDate = dataDate;
      if (has(window.start, window.days)) result.note = note;
      results[query.key()] = std::move(result);
      continue;
    }
    QueryResult result;
    if (query.metric == "proceeds") {
      const auto found = figures.proceeds.find(money.currency);
      result = SeriesMath::answer(query, found == figures.proceeds.end() ? DayMap{} : found->second,
                                  MetricUnit::currency, ctx.now, zone, money.currency, dataDate);
      result.note = money.note;
    } else {
      const DayMap& byDay = query.metric == "downloads" ? figures.downloads
                            : query.metric == "updates" ? figures.updates
                                                        : figures.units;
      result = SeriesMath::answer(query, byDay, MetricUnit::count, ctx.now, zone, std::nullopt, dataDate);
    }
    if (query.kind == QueryKind::series && result.status == "empty") result.status = "ok";
    if (has(window.prevStart, window.days)) result.previous.reset();
    if (has(window.start, window.days)) result.note = note;
    results[query.key()] = std::move(result);
  }
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
