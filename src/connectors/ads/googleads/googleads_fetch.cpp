#include "connectors/ads/ads_batch.h"
#include "connectors/ads/googleads/googleads_api.h"
#include "connectors/ads/googleads/googleads_connector.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::googleads {

constexpr double kMicros = 1'000'000;

std::optional<std::string> metaEntry(const ProjectRecord& project, const char* key) {
  const auto entry = project.meta.find(key);
  return entry == project.meta.end() ? std::nullopt : std::optional<std::string>(entry->second);
}

// The searches of one customer within one fetch, one after another.
struct CustomerSearches {
  const GoogleRequester& google;
  std::string customer;
  std::optional<std::string> login;
  TimeZone tz;
  double now;
  std::optional<std::string> currency;

  std::string between(double first, double last) const {
    return "segments.date BETWEEN '" + Days::string(first, tz) + "' AND '" + Days::string(last, tz) + "'";
  }

  AdsDaily days(const std::vector<Query>& daily) const {
    const auto [from, to] = AdsBatch::reportSpan(daily, now, tz);
    const std::string text =
        "SELECT segments.date, metrics.cost_micros, metrics.impressions, metrics.clicks, metrics.conversions "
        "FROM "
        "customer WHERE " +
        between(from, to);
    AdsDaily days;
    for (const Json& row : search(google, customer, login, text)) {
      const Json* segments = JsonAccess::dict(row, "segments");
      const Json* metrics = JsonAccess::dict(row, "metrics");
      const auto day = segments != nullptr ? JsonAccess::string(*segments, "date") : std::nullopt;
      if (!day || metrics == nullptr) continue;
      days.add(*day, "spend", JsonAccess::number(*metrics, "costMicros").value_or(0) / kMicros);
      days.add(*day, "impressions", JsonAccess::number(*metrics, "impressions").value_or(0));
      days.add(*day, "clicks", JsonAccess::number(*metrics, "clicks").value_or(0));
      days.add(*day, "conversions", JsonAccess::number(*metrics, "conversions").value_or(0));
    }
    return days;
  }

  QueryResult campaigns(const Query& query, const std::string& field, const std::string& orderBy) const {
    const auto [first, last] = adsWindow(query, now, tz);
    const std::string text = "SELECT campaign.id, campaign.name, " + orderBy + " FROM campaign WHERE " +
                             between(first, last) + " ORDER BY " + orderBy + " DESC LIMIT 12";
    const bool spend = query.metric == "spend";
    std::vector<Row> rows;
    for (const Json& row : search(google, customer, login, text)) {
      const Json* campaign = JsonAccess::dict(row, "campaign");
      const Json* metrics = JsonAccess::dict(row, "metrics");
      if (campaign == nullptr || metrics == nullptr) continue;
      const auto value = JsonAccess::number(*metrics, field);
      if (!value || *value <= 0) continue;
      std::string label = JsonAccess::string(*campaign, "name").value_or("");
      if (!JsonAccess::string(*campaign, "name")) {
        if (const auto id = JsonAccess::string(*campaign, "id")) label = "Campaign " + *id;
      }
      rows.push_back({.label = std::move(label), .value = spend ? *value / kMicros : *value});
      if (rows.size() == AdsBatch::kMaxRows) break;
    }
    return AdsBatch::topList(std::move(rows), spend ? MetricUnit::currency : MetricUnit::count, currency,
                             now);
  }
};

// One fetch of one customer: its daily figures in one search, then each campaign list.
class GoogleAdsFetch {
 public:
  GoogleAdsFetch(const ProjectRecord& project, const FetchContext& ctx)
      : ctx_(ctx),
        google_(ctx, kService),
        searches_{.google = google_,
                  .customer = digits(project.externalId),
                  .login = metaEntry(project, "loginCustomerId"),
                  .tz = adsTimeZone(project.meta),
                  .now = ctx.now,
                  .currency = metaEntry(project, "currency")} {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    if (searches_.customer.empty()) {
      throw MorviError(MorviError::Kind::invalid, "This Google Ads account needs reconnecting.");
    }
    const std::vector<Query> daily = AdsBatch::dailyQueries(catalogue(), queries);
    if (!daily.empty()) {
      AdsBatch::answerDaily(catalogue(), searches_.days(daily), daily, ratios(), ctx_.now, searches_.tz,
                            searches_.currency, std::nullopt, results_);
    }
    for (const Query& query : queries) {
      if (query.kind != QueryKind::list) continue;
      const auto field = fields().find(query.metric);
      const auto order = orderBy().find(query.metric);
      if (query.dimension != "campaigns" || field == fields().end() || order == orderBy().end()) continue;
      results_.insert_or_assign(
          query.key(),
          AdsBatch::listOrFailure([&] { return searches_.campaigns(query, field->second, order->second); },
                                  ctx_.now));
    }
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  const FetchContext& ctx_;
  const GoogleRequester google_;
  const CustomerSearches searches_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::googleads

namespace morvi {

std::map<std::string, QueryResult> GoogleAdsConnector::fetch(const ProjectRecord& project,
                                                             const std::vector<Query>& queries,
                                                             const FetchContext& ctx) const {
  return googleads::GoogleAdsFetch(project, ctx).run(queries);
}

}  // namespace morvi
