#include "connectors/shared/form_fields.h"
#include "connectors/stores/googleplay/google_play_stages.h"
#include "connectors/stores/store_figures.h"
#include "core/engine/series_math.h"

namespace morvi::GooglePlayStages {
namespace {

bool isInstallsQuery(const Query& query) {
  if (query.metric != "installs") return false;
  return query.kind == QueryKind::total || query.kind == QueryKind::series ||
         (query.kind == QueryKind::list && query.dimension == "countries");
}

void failAll(const std::vector<Query>& queries, const std::string& message, const Fetch& fetch) {
  for (const Query& query : queries) {
    fetch.results[query.key()] = QueryResult::failed(message, MetricUnit::count, fetch.ctx.now);
  }
}

}  // namespace

void installs(const std::vector<Query>& queries, const Fetch& fetch) {
  std::vector<Query> inst;
  std::copy_if(queries.begin(), queries.end(), std::back_inserter(inst), isInstallsQuery);
  if (inst.empty()) return;
  const std::string bucket(FormFields::entry(fetch.ctx.source.meta, "bucket"));
  if (bucket.empty()) {
    failAll(inst, "Add the reports bucket to this source to see installs. Google has no API for them.",
            fetch);
    return;
  }
  GooglePlayConnector::InstallMap byCountry;
  try {
    byCountry = GooglePlayConnector::installs(fetch.package, bucket, fetch.account, span(inst, fetch).first,
                                              Days::string(fetch.today, fetch.zone), *fetch.ctx.cache,
                                              fetch.ctx.stop);
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::auth && error.kind() != MorviError::Kind::provider) throw;
    failAll(inst, error.message(), fetch);
    return;
  }
  DayMap totals;
  for (const auto& [day, countries] : byCountry) {
    double total = 0;
    for (const auto& [country, count] : countries) addWithinRange(total, count);
    totals[day] = total;
  }
  const auto dataDate = latestDay(totals);
  for (const Query& query : inst) {
    if (query.kind != QueryKind::list) {
      QueryResult result = SeriesMath::answer(query, totals, MetricUnit::count, fetch.ctx.now, fetch.zone,
                                              std::nullopt, dataDate);
      if (query.kind == QueryKind::series && result.status == "empty") result.status = "ok";
      fetch.results[query.key()] = std::move(result);
      continue;
    }
    const DayWindow window = Days::windows(query.range, fetch.ctx.now, fetch.zone);
    QueryResult result;
    result.rows = topRows(byCountry, window.start, window.days, [](const std::string& code) {
      return code == "Unknown" ? code : countryName(code);
    });
    result.status = result.rows->empty() ? "empty" : "ok";
    result.unit = MetricUnit::count;
    result.asOf = fetch.ctx.now;
    result.dataDate = dataDate;
    fetch.results[query.key()] = std::move(result);
  }
}

}  // namespace morvi::GooglePlayStages
