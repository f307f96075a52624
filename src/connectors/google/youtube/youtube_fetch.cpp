// YouTube answers: one daily report of every counter over the longest range, which also fixes the
// newest day with data; the subscriber count when a query asks for it; one report per top list,
// and the titles of top videos.

#include <algorithm>
#include <functional>

#include "connectors/google/trailing_days.h"
#include "connectors/google/youtube/youtube_api.h"
#include "connectors/google/youtube/youtube_connector.h"
#include "connectors/shared/day_book.h"
#include "connectors/shared/google_request.h"
#include "connectors/shared/refused_request.h"
#include "connectors/shared/state_answer.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi::youtube {

namespace J = JsonAccess;

constexpr const char* kDailyMetrics =
    "views,estimatedMinutesWatched,subscribersGained,subscribersLost,likes,comments";
constexpr int kDaysOfDelay = 5;
constexpr size_t kListRows = 12;

struct Daily {
  std::map<std::string, std::vector<double>> byDay;
  std::optional<std::string> latest;
};

// The daily report's column of a metric; "lost" is the subscribers lost.
std::optional<size_t> columnOf(const std::string& metric) {
  static const std::map<std::string, size_t> columns{
      {"views", 1}, {"watch_time", 2}, {"subscribers_gained", 3}, {"lost", 4}, {"likes", 5}, {"comments", 6}};
  const auto found = columns.find(metric);
  return found == columns.end() ? std::nullopt : std::optional(found->second);
}

// Watch time arrives in minutes and is answered in seconds.
double inUnits(const std::string& metric, double figure) {
  return metric == "watch_time" ? Numbers::finite(figure * 60).value_or(0) : figure;
}

// A number element of a report row; booleans read 1 and 0, anything else nothing.
std::optional<double> numberIn(const Json& element) {
  if (element.is_boolean()) return element.get<bool>() ? 1 : 0;
  if (element.is_number()) return Numbers::finite(element.get<double>());
  return std::nullopt;
}

// The rows of a report that are lists; the references point into `reply`.
std::vector<std::reference_wrapper<const Json>> reportRows(const Json& reply) {
  const auto found = reply.find("rows");
  if (found == reply.end() || !found->is_array()) return {};
  std::vector<std::reference_wrapper<const Json>> rows;
  for (const Json& row : *found) {
    if (row.is_array()) rows.push_back(row);
  }
  return rows;
}

Daily readDaily(const Json& reply) {
  Daily daily;
  for (const Json& row : reportRows(reply)) {
    if (row.empty() || !row.front().is_string()) continue;
    std::vector<double> figures;
    for (const Json& element : row) figures.push_back(numberIn(element).value_or(0));
    daily.byDay[row.front().get<std::string>()] = std::move(figures);
  }
  if (!daily.byDay.empty()) daily.latest = daily.byDay.rbegin()->first;
  return daily;
}

double valueOn(const Daily& daily, const std::string& metric, const std::string& key) {
  const auto column = columnOf(metric);
  const auto found = daily.byDay.find(key);
  if (!column || found == daily.byDay.end() || found->second.size() <= *column) return 0;
  return inUnits(metric, found->second[*column]);
}

double sumOver(const Daily& daily, const std::string& metric, const std::vector<std::string>& keys) {
  double sum = 0;
  for (const std::string& key : keys) sum += valueOn(daily, metric, key);
  return sum;
}

QueryResult failed(double now) {
  return QueryResult::failed(kUnofferedShape, MetricUnit::count, now);
}

QueryResult subscribersAnswer(const Query& query, const std::optional<double>& count, const Daily& daily,
                              double anchor, double now) {
  if (query.kind != QueryKind::total || !count) return failed(now);
  const auto window = TrailingDays::window(anchor, query.days());
  const double change = sumOver(daily, "subscribers_gained", window) - sumOver(daily, "lost", window);
  QueryResult answer{
      .status = "ok", .value = *count, .unit = MetricUnit::count, .asOf = now, .dataDate = daily.latest};
  // The Data API rounds the count down to three significant figures, so a channel that grew within
  // the window can seem to have started below zero.
  setPreviousCount(answer, change, kName);
  return answer;
}

const std::string* serviceDimension(const std::optional<std::string>& dimension) {
  static const StringMap names{
      {"videos", "video"}, {"sources", "insightTrafficSourceType"}, {"countries", "country"}};
  const auto found = names.find(dimension.value_or(""));
  return found == names.end() ? nullptr : &found->second;
}

std::vector<Row> listRows(const Json& reply, const std::string& metric) {
  std::vector<Row> rows;
  for (const Json& row : reportRows(reply)) {
    if (rows.size() == kListRows) break;
    if (row.size() < 2 || !row[0].is_string() || !row[1].is_number()) continue;
    if (const auto figure = Numbers::finite(row[1].get<double>())) {
      rows.push_back({.label = row[0].get<std::string>(), .value = inUnits(metric, *figure)});
    }
  }
  return rows;
}

// Video titles by id; empty when the request fails in any way, so the ids stay as labels.
StringMap videoTitles(const GoogleRequester& google, const std::vector<Row>& rows) {
  std::string ids;
  for (const Row& row : rows) ids += (ids.empty() ? "" : ",") + row.label;
  StringMap titles;
  try {
    const Json reply = google.object({.url = youtube::kVideos, .query = {{"part", "snippet"}, {"id", ids}}});
    for (const Json& item : J::array(reply, "items")) {
      const auto id = J::string(item, "id");
      const Json* snippet = J::dict(item, "snippet");
      const auto title = snippet ? J::string(*snippet, "title") : std::nullopt;
      if (id && title) titles[*id] = *title;
    }
  } catch (const MorviError&) {
    return {};
  }
  return titles;
}

class Fetch {
 public:
  Fetch(const YouTubeConnector& connector, const ProjectRecord& project, const FetchContext& ctx)
      : connector_(connector), google_(ctx, youtube::kName), channel_(project.externalId), now_(ctx.now) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) {
    const double today = TrailingDays::today(now_);
    const int longest = TrailingDays::longestRange(queries);
    std::map<std::string, QueryResult> results;
    const std::vector<const Query*> figures = TrailingDays::dailyQueries(queries, connector_);
    // Without the daily report the lists still come, over the days before the usual delay.
    bool read = false;
    answerUnlessRefused(figures, results, now_, [&] {
      daily_ = readDaily(
          report(utcDayAfter(today, -(2 * longest + kDaysOfDelay)), today, kDailyMetrics, "day", "day", {}));
      read = true;
    });
    anchor_ = TrailingDays::anchor(daily_.latest, now_);
    if (read) answerFigures(figures, results);
    for (const Query& query : queries) {
      if (query.kind != QueryKind::list) continue;
      const std::string* dimension = serviceDimension(query.dimension);
      const MetricDef* metric = connector_.metric(query.metric);
      if (dimension && metric) results[query.key()] = listAnswer(query, *metric, *dimension);
    }
    failUnanswered(queries, results, now_);
    return results;
  }

 private:
  // The daily report's answers; the subscriber count, which only they need, fails on its own.
  void answerFigures(const std::vector<const Query*>& figures,
                     std::map<std::string, QueryResult>& results) const {
    std::vector<const Query*> subscribers;
    for (const Query* query : figures) {
      if (query->metric == "subscribers") {
        subscribers.push_back(query);
      } else {
        results[query->key()] = figuresAnswer(*query, *connector_.metric(query->metric));
      }
    }
    if (subscribers.empty()) return;
    answerUnlessRefused(subscribers, results, now_, [&] {
      const std::optional<double> count = subscriberCount();
      for (const Query* query : subscribers)
        results[query->key()] = subscribersAnswer(*query, count, daily_, anchor_, now_);
    });
  }

  QueryResult figuresAnswer(const Query& query, const MetricDef& metric) const {
    return TrailingDays::answer(query, metric.unit, daily_.latest, anchor_, now_, [&](const auto& keys) {
      return Numbers::finite(sumOver(daily_, metric.id, keys));
    });
  }

  Json report(double from, double to, const std::string& metrics, const std::string& dimensions,
              const std::string& sort, std::optional<std::string> maxResults) const {
    QueryItems query{{"ids", "channel==" + channel_}, {"startDate", utcDayKey(from)},
                     {"endDate", utcDayKey(to)},      {"metrics", metrics},
                     {"dimensions", dimensions},      {"sort", sort}};
    if (maxResults) query.emplace_back("maxResults", *maxResults);
    return google_.object({.url = youtube::kReports, .query = std::move(query)});
  }

  std::optional<double> subscriberCount() const {
    const Json reply =
        google_.object({.url = youtube::kChannels, .query = {{"part", "statistics"}, {"id", channel_}}});
    const auto items = J::array(reply, "items");
    if (items.empty()) return std::nullopt;
    const Json* statistics = J::dict(items.front().get(), "statistics");
    return statistics ? J::number(*statistics, "subscriberCount") : std::nullopt;
  }

  // A list whose report the service refuses fails alone; any other failure ends the fetch.
  QueryResult listAnswer(const Query& query, const MetricDef& metric, const std::string& dimension) const {
    const std::string name = query.metric == "watch_time" ? "estimatedMinutesWatched" : "views";
    std::vector<Row> rows;
    try {
      rows = listRows(report(utcDayAfter(anchor_, 1 - query.days()), anchor_, name, dimension, "-" + name,
                             dimension == "video" ? "12" : "25"),
                      query.metric);
    } catch (const MorviError& error) {
      if (error.kind() != MorviError::Kind::provider) throw;
      return QueryResult::failed(error.message(), MetricUnit::count, now_);
    }
    if (dimension == "video" && !rows.empty()) {
      const StringMap titles = videoTitles(google_, rows);
      for (Row& row : rows) {
        if (const auto title = titles.find(row.label); title != titles.end()) row.label = title->second;
      }
    }
    if (dimension == "insightTrafficSourceType") {
      for (Row& row : rows) row.label = youtube::sourceName(row.label);
    }
    return {.status = rows.empty() ? "empty" : "ok",
            .rows = std::move(rows),
            .unit = metric.unit,
            .asOf = now_,
            .dataDate = daily_.latest};
  }

  const YouTubeConnector& connector_;
  GoogleRequester google_;
  std::string channel_;
  double now_;
  Daily daily_;
  double anchor_ = 0;
};

}  // namespace morvi::youtube

namespace morvi {

std::map<std::string, QueryResult> YouTubeConnector::fetch(const ProjectRecord& project,
                                                           const std::vector<Query>& queries,
                                                           const FetchContext& ctx) const {
  return youtube::Fetch(*this, project, ctx).run(queries);
}

}  // namespace morvi
