#include <algorithm>
#include <set>

#include "connectors/ads/ads_batch.h"
#include "connectors/ads/metaads/metaads_api.h"
#include "connectors/ads/metaads/metaads_connector.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::metaads {

constexpr const char* kSlowDown = "Meta asked Morvilane to slow down.";
constexpr const char* kPaused = "Meta is close to its rate limit. This comes back on a later refresh.";
constexpr const char* kPartDays =
    "Meta is close to its rate limit: some days were not read yet. They come back on a later refresh.";
constexpr const char* kReach = "reach";
const std::vector<std::string> kDayFields{"spend", "impressions", "clicks", kReach};
const std::set<std::string> kListMetrics{"spend", "impressions", "clicks"};
constexpr const char* kOverfull = "Meta sent more rows than were asked for; only the first ones were read.";
// A top list is Meta's first twelve rows: a next page only holds rows the list leaves out.
constexpr int kListPages = 1;

// The end of a cool-down as stored: the shortest round-trip text, always with a fractional part.
std::string pauseText(double until) {
  std::string text = Numbers::formatDouble(until);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// One fetch's reads of one ad account, one after another, and what they share: the running
// currency and whether Meta asked for a pause.
class MetaAdsFetch {
 public:
  MetaAdsFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : ctx_(ctx),
        token_(std::move(token)),
        path_(HTTP::encode(project.externalId)),
        pauseKey_("metaads.pause." + ctx.source.id),
        tz_(adsTimeZone(project.meta)) {
    if (const auto currency = project.meta.find("currency"); currency != project.meta.end()) {
      currency_ = currency->second;
    }
  }

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    checkPause();
    std::map<std::string, QueryResult> results;
    const std::vector<Query> daily = AdsBatch::dailyQueries(catalogue(), queries);
    if (!daily.empty()) {
      answerDays(daily, results);
      answerReach(results);
    }
    answerLists(queries, results);
    failUnanswered(queries, results, ctx_.now);
    return results;
  }

 private:
  // Refuses to read while an earlier fetch's cool-down lasts; one stored before cool-downs were
  // bounded lasts no longer than the bound from now.
  void checkPause() const {
    const auto stored = ctx_.cache->kv(pauseKey_);
    const auto until = stored ? Numbers::finite(Numbers::parseDoubleC(*stored)) : std::nullopt;
    if (until && *until > ctx_.now) {
      throw MorviError(MorviError::Kind::rateLimited, kSlowDown, std::min(*until - ctx_.now, kLongestWait));
    }
  }

  void answerDays(const std::vector<Query>& daily, std::map<std::string, QueryResult>& results) {
    const auto [from, to] = AdsBatch::reportSpan(daily, ctx_.now, tz_);
    AdsDaily days;
    bool anyRow = false;
    const Insights read = insights({{"level", "account"},
                                    {"fields", "spend,impressions,clicks,reach,actions,account_currency"},
                                    {"time_range", timeRange(from, to, tz_)},
                                    {"time_increment", "1"},
                                    {"limit", "100"}},
                                   [&](const Json& row) {
                                     anyRow = true;
                                     const auto day = JsonAccess::string(row, "date_start");
                                     if (!day) return;
                                     if (auto currency = JsonAccess::string(row, "account_currency"))
                                       currency_ = std::move(currency);
                                     for (const std::string& field : kDayFields)
                                       days.add(*day, field, JsonAccess::number(row, field).value_or(0));
                                     days.add(*day, "conversions", conversions(row));
                                   });
    // A read Meta stopped halfway answers from the days it holds, saying so; the cool-down then
    // keeps the next fetches from reading until Meta's usage has come down.
    if (!read.complete && !anyRow) throw MorviError(MorviError::Kind::rateLimited, kSlowDown, read.wait);
    std::optional<std::string> note;
    if (read.overfull) {
      note = kOverfull;
    } else if (!read.complete) {
      note = kPartDays;
    }
    std::vector<Query> plain;
    for (const Query& query : daily) {
      if (query.metric != kReach) {
        plain.push_back(query);
      } else if (query.kind == QueryKind::series) {
        QueryResult result =
            days.answer(query, MetricUnit::count, std::nullopt, ctx_.now, tz_, std::nullopt, note);
        result.value.reset();
        results.insert_or_assign(query.key(), std::move(result));
      } else if (query.range == "today" || query.range == "yesterday") {
        results.insert_or_assign(query.key(), days.answer(query, MetricUnit::count, std::nullopt, ctx_.now,
                                                          tz_, std::nullopt, note));
      } else {
        reachGroups_[query.range].push_back(query);
      }
    }
    AdsBatch::answerDaily(catalogue(), days, plain, ratios(), ctx_.now, tz_, currency_, note, results);
    if (note) confineToDaysSent(days, daily, results);
  }

  // A read Meta stopped partway holds whole only the days it sent a row for (the account's one row a
  // day): a total over other days compares with nothing, a chart leaves them out, and a figure none
  // of whose days came shows nothing rather than a 0 it never read.
  void confineToDaysSent(const AdsDaily& days, const std::vector<Query>& daily,
                         std::map<std::string, QueryResult>& results) const {
    const WholeDay sent = [&](const std::string& day) { return days.byDay.contains(day); };
    for (const Query& query : daily) {
      const auto found = results.find(query.key());
      if (found == results.end()) continue;
      QueryResult& result = found->second;
      confineToDays(result, query, sent, ctx_.now, tz_);
      const DayWindow window = Days::windows(query.range, ctx_.now, tz_);
      if (daysHeld(sent, window.start, window.days, tz_) == 0) dropFigure(result);
    }
  }

  // Reach does not add up over days: each range's current and previous windows are asked for whole,
  // one read per range, in the ranges' text order.
  void answerReach(std::map<std::string, QueryResult>& results) {
    for (const auto& [range, group] : reachGroups_) {
      const QueryResult result = paused_ ? pausedResult() : reachOf(range);
      for (const Query& query : group) results.insert_or_assign(query.key(), result);
    }
  }

  void answerLists(const std::vector<Query>& queries, std::map<std::string, QueryResult>& results) {
    for (const Query& query : queries) {
      if (query.kind != QueryKind::list) continue;
      if (query.dimension != "campaigns" || !kListMetrics.contains(query.metric)) continue;
      QueryResult result =
          paused_ ? pausedResult() : AdsBatch::listOrFailure([&] { return campaigns(query); }, ctx_.now);
      results.insert_or_assign(query.key(), std::move(result));
    }
  }

  Insights insights(const QueryItems& items, const std::function<void(const Json& row)>& each,
                    int pages = kInsightsPages) {
    Insights read = metaads::insights(path_, token_, items, each, ctx_.stop, pages);
    if (read.wait > 0) {
      ctx_.cache->setKV(pauseKey_, pauseText(ctx_.now + read.wait));
      paused_ = true;
    }
    return read;
  }

  QueryResult pausedResult() const { return QueryResult::failed(kPaused, MetricUnit::count, ctx_.now); }

  QueryResult reachOf(const std::string& range) {
    const DayWindow window = Days::windows(range, ctx_.now, tz_);
    const double lastDay = Days::add(-1, window.end, tz_);
    const double previousLastDay = Days::add(-1, window.prevEnd, tz_);
    // Each window's reach as its first row gives it, by the window's first day.
    std::map<std::string, std::optional<double>> byStart;
    insights({{"level", "account"},
              {"fields", kReach},
              {"time_ranges", "[" + timeRange(window.start, lastDay, tz_) + "," +
                                  timeRange(window.prevStart, previousLastDay, tz_) + "]"}},
             [&](const Json& row) {
               if (auto start = JsonAccess::string(row, "date_start"))
                 byStart.try_emplace(std::move(*start), JsonAccess::number(row, kReach));
             });
    const auto reachOn = [&](double start) {
      const auto found = byStart.find(Days::string(start, tz_));
      return found == byStart.end() ? std::nullopt : found->second;
    };
    QueryResult result;
    result.status = "ok";
    result.value = reachOn(window.start).value_or(0);
    result.previous = reachOn(window.prevStart);
    result.unit = MetricUnit::count;
    result.asOf = ctx_.now;
    return result;
  }

  QueryResult campaigns(const Query& query) {
    const auto [first, last] = adsWindow(query, ctx_.now, tz_);
    std::vector<Row> rows;
    size_t seen = 0;
    const Insights read = insights(
        {{"level", "campaign"},
         {"fields", "campaign_id,campaign_name," + query.metric + ",account_currency"},
         {"time_range", timeRange(first, last, tz_)},
         {"sort", query.metric + "_descending"},
         {"limit", "12"}},
        [&](const Json& row) {
          if (seen++ >= AdsBatch::kMaxRows) return;
          const auto value = JsonAccess::number(row, query.metric);
          if (!value || *value <= 0) return;
          if (auto currency = JsonAccess::string(row, "account_currency")) currency_ = std::move(currency);
          const std::string label =
              JsonAccess::string(row, "campaign_name")
                  .value_or("Campaign " + JsonAccess::string(row, "campaign_id").value_or(""));
          rows.push_back({.label = label, .value = *value});
        },
        kListPages);
    const MetricUnit unit = query.metric == "spend" ? MetricUnit::currency : MetricUnit::count;
    QueryResult result = AdsBatch::topList(std::move(rows), unit, currency_, ctx_.now);
    if (read.overfull) result.note = kOverfull;
    return result;
  }

  const FetchContext& ctx_;
  std::string token_;
  std::string path_;
  std::string pauseKey_;
  TimeZone tz_;
  std::optional<std::string> currency_;
  bool paused_ = false;
  std::map<std::string, std::vector<Query>> reachGroups_;
};

}  // namespace morvi::metaads

namespace morvi {

std::map<std::string, QueryResult> MetaAdsConnector::fetch(const ProjectRecord& project,
                                                           const std::vector<Query>& queries,
                                                           const FetchContext& ctx) const {
  const std::string& key = requiredSecret(ctx, "key", "The Meta access token is missing.");
  return metaads::MetaAdsFetch(project, ctx, key).run(queries);
}

}  // namespace morvi
