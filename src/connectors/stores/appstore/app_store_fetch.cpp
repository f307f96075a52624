#include <algorithm>

#include "connectors/shared/cut_note.h"
#include "connectors/shared/listing_reach.h"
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

// The vendor number the sales reports are asked for; MorviError auth without one.
const std::string& vendorNumber(const FetchContext& ctx) {
  const auto vendor = ctx.source.meta.find("vendor");
  if (vendor == ctx.source.meta.end()) {
    throw MorviError(MorviError::Kind::auth, "The vendor number is missing.");
  }
  return vendor->second;
}

// One fetch of one project: the vendor, the bearer token, the app (every app for the "all" project)
// and the answers so far.
class AppStoreFetch {
 public:
  AppStoreFetch(const AppStoreConnector& connector, const ProjectRecord& project, const FetchContext& ctx,
                const std::string& vendor, std::string bearer)
      : connector_(connector),
        project_(project),
        ctx_(ctx),
        vendor_(vendor),
        bearer_(std::move(bearer)),
        zone_(Days::currentZone()) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    std::vector<Query> answerable;
    std::copy_if(queries.begin(), queries.end(), std::back_inserter(answerable), [this](const Query& query) {
      const bool shaped =
          query.kind == QueryKind::total || query.kind == QueryKind::series || isCountryList(query);
      return shaped && connector_.metric(query.metric) != nullptr;
    });
    if (!answerable.empty()) answer(answerable);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answer(const std::vector<Query>& answerable) {
    const bool allApps = project_.externalId == kAllApps;
    const std::string appSku = allApps ? std::string() : sku(project_, bearer_, *ctx_.cache, ctx_.stop);

    const double today = Days::startOfDay(ctx_.now, zone_);
    std::vector<std::string> days;
    for (double day = earliestStart(answerable, ctx_.now, zone_); day < today; day = Days::add(1, day, zone_))
      days.push_back(Days::string(day, zone_));
    const std::string settledBefore = Days::string(Days::add(-3, today, zone_), zone_);
    const Reports loaded = reports(days, vendor_, bearer_, *ctx_.cache, settledBefore, ctx_.stop);

    Figures figures;
    std::optional<std::string> dataDate;
    for (const auto& [day, report] : loaded.byDay) {
      if (!report.apps.empty()) dataDate = day;
      for (const auto& [key, app] : report.apps) {
        if (allApps || key == appSku) figures.add(day, app);
      }
    }
    const std::string note = loadingNote(loaded.waiting.size());
    // A day still waiting for its report is unknown, not a day without sales.
    const WholeDay known = [&](const std::string& day) { return !loaded.waiting.contains(day); };

    for (const Query& query : answerable) {
      const DayWindow window = Days::windows(query.range, ctx_.now, zone_);
      QueryResult result =
          isCountryList(query) ? countryList(figures, window, dataDate) : figure(query, figures, dataDate);
      if (confineToDays(result, query, known, ctx_.now, zone_) == Confined::current)
        result.note = CutNote::joined(note, result.note);
      results_[query.key()] = std::move(result);
    }
  }

  QueryResult countryList(const Figures& figures, const DayWindow& window,
                          const std::optional<std::string>& dataDate) const {
    QueryResult result;
    result.rows = topRows(figures.countries, window.start, window.days, countryName);
    result.status = result.rows->empty() ? "empty" : "ok";
    result.unit = MetricUnit::count;
    result.asOf = ctx_.now;
    result.dataDate = dataDate;
    return result;
  }

  QueryResult figure(const Query& query, const Figures& figures,
                     const std::optional<std::string>& dataDate) const {
    QueryResult result;
    if (query.metric == "proceeds") {
      const CurrencyChoice money = mainCurrency(figures.proceeds);
      const auto found = figures.proceeds.find(money.currency);
      result = SeriesMath::answer(query, found == figures.proceeds.end() ? DayMap{} : found->second,
                                  MetricUnit::currency, ctx_.now, zone_, money.currency, dataDate);
      result.note = money.note;
    } else {
      const DayMap& byDay = query.metric == "downloads" ? figures.downloads
                            : query.metric == "updates" ? figures.updates
                                                        : figures.units;
      result = SeriesMath::answer(query, byDay, MetricUnit::count, ctx_.now, zone_, std::nullopt, dataDate);
    }
    if (query.kind == QueryKind::series && result.status == "empty") result.status = "ok";
    return result;
  }

  const AppStoreConnector& connector_;
  const ProjectRecord& project_;
  const FetchContext& ctx_;
  const std::string& vendor_;
  std::string bearer_;
  TimeZone zone_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::appstore

namespace morvi {

std::map<std::string, QueryResult> AppStoreConnector::fetch(const ProjectRecord& project,
                                                            const std::vector<Query>& queries,
                                                            const FetchContext& ctx) const {
  const std::string& vendor = appstore::vendorNumber(ctx);
  return appstore::AppStoreFetch(*this, project, ctx, vendor, appstore::token(ctx)).run(queries);
}

}  // namespace morvi
