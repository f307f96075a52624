// Search Console answers: one request for the daily figures of the longest range, which also fixes
// the newest day with final data, then one request per top list.

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "connectors/google/searchconsole/search_console_api.h"
#include "connectors/google/searchconsole/search_console_connector.h"
#include "connectors/google/trailing_days.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/google_request.h"
#include "connectors/shared/refused_request.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/http_address.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::searchconsole {

namespace J = JsonAccess;

constexpr int kDailyRows = 1000;
constexpr size_t kListRows = 12;
constexpr int kDaysOfDelay = 5;

// Clicks, impressions and position weighted by impressions, over one day or summed over several.
struct Figures {
  double clicks = 0;
  double impressions = 0;
  double weightedPosition = 0;

  void add(const Figures& other) {
    clicks += other.clicks;
    impressions += other.impressions;
    weightedPosition += other.weightedPosition;
  }
};

struct Daily {
  std::map<std::string, Figures> byDay;
  std::optional<std::string> latest;
};

// The row's first key: the value of the dimension asked for; none unless "keys" is a non-empty
// list of texts.
std::optional<std::string> firstKey(const Json& row) {
  const auto found = row.find("keys");
  if (found == row.end() || !found->is_array() || found->empty()) return std::nullopt;
  for (const Json& key : *found) {
    if (!key.is_string()) return std::nullopt;
  }
  return found->front().get<std::string>();
}

double figure(const Json& row, std::string_view name) {
  return J::number(row, name).value_or(0);
}

// The metric over summed figures; the average position is none where nothing was shown.
std::optional<double> metricOver(const std::string& metric, const Figures& f) {
  if (metric == "clicks") return Numbers::finite(f.clicks);
  if (metric == "impressions") return Numbers::finite(f.impressions);
  if (metric == "ctr") return f.impressions > 0 ? Numbers::finite(f.clicks / f.impressions * 100) : 0.0;
  if (f.impressions <= 0) return std::nullopt;
  return Numbers::finite(f.weightedPosition / f.impressions);
}

Json requestBody(double from, double to, const std::string& dimension, int rowLimit) {
  return {{"startDate", utcDayKey(from)},
          {"endDate", utcDayKey(to)},
          {"dimensions", {dimension}},
          {"rowLimit", rowLimit},
          {"dataState", "final"}};
}

Daily readDaily(const Json& reply) {
  Daily daily;
  for (const Json& row : J::array(reply, "rows")) {
    const auto day = firstKey(row);
    if (!day) continue;
    const double impressions = figure(row, "impressions");
    daily.byDay[*day] = {.clicks = figure(row, "clicks"),
                         .impressions = impressions,
                         .weightedPosition = figure(row, "position") * impressions};
  }
  if (!daily.byDay.empty()) daily.latest = daily.byDay.rbegin()->first;
  return daily;
}

Figures sumOver(const Daily& daily, const std::vector<std::string>& keys) {
  Figures sum;
  for (const std::string& key : keys) {
    if (const auto found = daily.byDay.find(key); found != daily.byDay.end()) sum.add(found->second);
  }
  return sum;
}

// A page row shows the page's path; a country row its code in capitals.
std::string rowLabel(std::string key, const std::string& dimension) {
  if (dimension == "page") {
    const auto address = HTTPAddress::parse(key);
    if (address && address->scheme && address->host) return address->path.empty() ? "/" : address->path;
  }
  if (dimension == "country") {
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

std::string positionNote(double position) {
  char text[64];
  std::snprintf(text, sizeof text, "pos %.1f", position);
  return text;
}

QueryResult listAnswer(const Json& reply, const Query& query, const MetricDef& metric,
                       const std::string& dimension, const Daily& daily, double now) {
  const auto rows = J::array(reply, "rows");
  const bool hasClicks = std::ranges::any_of(rows, [](const Json& row) { return figure(row, "clicks") > 0; });
  const char* sortMetric = (query.metric == "impressions" || !hasClicks) ? "impressions" : "clicks";
  std::vector<Row> list;
  for (const Json& row : rows) {
    auto key = firstKey(row);
    if (!key) continue;
    Row line{.label = rowLabel(std::move(*key), dimension), .value = figure(row, sortMetric)};
    if (const auto position = J::number(row, "position")) line.extra = positionNote(*position);
    list.push_back(std::move(line));
  }
  std::ranges::stable_sort(list, std::greater<>(), &Row::value);
  if (list.size() > kListRows) list.resize(kListRows);
  QueryResult result{.status = list.empty() ? "empty" : "ok",
                     .rows = std::move(list),
                     .unit = metric.unit,
                     .asOf = now,
                     .dataDate = daily.latest};
  if (!hasClicks && query.metric == "clicks") result.note = "No clicks yet; ranked by impressions";
  return result;
}

const std::string* serviceDimension(const std::optional<std::string>& dimension) {
  static const StringMap names{{"queries", "query"}, {"pages", "page"}, {"countries", "country"}};
  const auto found = names.find(dimension.value_or(""));
  return found == names.end() ? nullptr : &found->second;
}

// One fetch of one site: its report address, the requests sent through the signed-in account and
// the answers so far.
class SearchConsoleFetch {
 public:
  SearchConsoleFetch(const SearchConsoleConnector& connector, const ProjectRecord& project,
                     const FetchContext& ctx, const GoogleRequester& google)
      : connector_(connector),
        ctx_(ctx),
        google_(google),
        address_(std::string(kSites) + "/" + HTTP::encode(project.externalId) + "/searchAnalytics/query") {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    const double today = TrailingDays::today(ctx_.now);
    const int longest = TrailingDays::longestRange(queries);
    // Without the daily figures the lists still come, over the days before the usual delay.
    const std::vector<const Query*> figures = TrailingDays::dailyQueries(queries, connector_);
    Daily daily;
    bool read = false;
    answerUnlessRefused(figures, results_, ctx_.now, [&] {
      daily = readDaily(
          ask(requestBody(utcDayAfter(today, -(2 * longest + kDaysOfDelay)), today, "date", kDailyRows)));
      read = true;
    });
    const double anchor = TrailingDays::anchor(daily.latest, ctx_.now);
    if (read) answerDaily(figures, daily, anchor);
    answerLists(queries, daily, anchor);
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  Json ask(Json body) const {
    return google_.object({.method = "POST", .url = address_, .json = std::move(body)});
  }

  void answerDaily(const std::vector<const Query*>& queries, const Daily& daily, double anchor) {
    for (const Query* query : queries) {
      const MetricDef* metric = connector_.metric(query->metric);
      results_[query->key()] = TrailingDays::answer(
          *query, metric->unit, daily.latest, anchor, ctx_.now,
          [&](const auto& keys) { return metricOver(metric->id, sumOver(daily, keys)); });
    }
  }

  void answerLists(const std::vector<Query>& queries, const Daily& daily, double anchor) {
    for (const Query& query : queries) {
      if (query.kind != QueryKind::list) continue;
      const std::string* dimension = serviceDimension(query.dimension);
      const MetricDef* metric = connector_.metric(query.metric);
      if (!dimension || !metric) continue;
      results_[query.key()] = resultUnlessRefused(
          [&] {
            const Json reply =
                ask(requestBody(utcDayAfter(anchor, 1 - query.days()), anchor, *dimension, kListRows));
            return listAnswer(reply, query, *metric, *dimension, daily, ctx_.now);
          },
          ctx_.now);
    }
  }

  const SearchConsoleConnector& connector_;
  const FetchContext& ctx_;
  const GoogleRequester& google_;
  std::string address_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace morvi::searchconsole

namespace morvi {

std::map<std::string, QueryResult> SearchConsoleConnector::fetch(const ProjectRecord& project,
                                                                 const std::vector<Query>& queries,
                                                                 const FetchContext& ctx) const {
  const GoogleRequester google(ctx, searchconsole::kName);
  return searchconsole::SearchConsoleFetch(*this, project, ctx, google).run(queries);
}

}  // namespace morvi
