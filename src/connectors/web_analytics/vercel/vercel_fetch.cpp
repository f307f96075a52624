#include <algorithm>
#include <set>

#include "connectors/shared/cut_note.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/top_rows.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/web_analytics/vercel/vercel_api.h"
#include "connectors/web_analytics/vercel/vercel_connector.h"
#include "connectors/web_analytics/vercel/vercel_jobs.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi {
namespace vercel {

constexpr int kListLimit = 12;
// The most rows Vercel gives in one reply. A daily request asks for a row a day, so a longer
// stretch of days goes out in parts.
constexpr int kMaxRows = 100;
// Past the limit Vercel folds the remaining values into one row of this name.
constexpr const char* kOthers = "Others";

struct Attribute {
  const char* by;
  const char* emptyLabel;
};

std::optional<Attribute> attributeOf(const std::optional<std::string>& dimension) {
  const std::string id = dimension.value_or("");
  if (id == "pages") return Attribute{"requestPath", "(none)"};
  if (id == "countries") return Attribute{"country", "(none)"};
  if (id == "sources") return Attribute{"referrerHostname", "Direct"};
  if (id == "events") return Attribute{"eventName", "(none)"};
  return std::nullopt;
}

bool isFigure(const Query& query) {
  return query.kind == QueryKind::total || query.kind == QueryKind::series;
}

// The row member that holds a metric's figure in a dataset's replies.
const char* figureName(const std::string& metric, Dataset dataset) {
  if (metric == "visitors") return "visitors";
  return dataset == Dataset::events ? "count" : "pageviews";
}

// Unique visitors of a count reply, whose "data" is one object.
double visitorsOf(const Json& reply) {
  const Json* data = JsonAccess::dict(reply, "data");
  return data == nullptr ? 0 : figure(*data, "visitors");
}

// Plans and answers a fetch in the same steps: while collecting, asking for a job only records it;
// afterwards it hands out the job's reply, or throws its error.
class Pass {
 public:
  Pass(const std::vector<Query>& queries, double now, TimeZone tz) : queries_(queries), now_(now), tz_(tz) {}

  std::vector<Job> plan() {
    run();
    return {jobs_.begin(), jobs_.end()};
  }

  std::map<std::string, QueryResult> answer(std::map<Job, Outcome> outcomes) {
    collecting_ = false;
    outcomes_ = std::move(outcomes);
    answers_.clear();
    run();
    return std::move(answers_);
  }

 private:
  const Reply* need(const Job& job) {
    if (collecting_) {
      jobs_.insert(job);
      return nullptr;
    }
    const auto found = outcomes_.find(job);
    if (found == outcomes_.end()) return nullptr;
    if (const auto* error = std::get_if<MorviError>(&found->second)) throw *error;
    return &std::get<Reply>(found->second);
  }

  void run() {
    summed("pageviews", Dataset::visits);
    summed("events", Dataset::events);
    visitors();
    lists();
  }

  // The last instant of a window Vercel is asked for: it includes the end it is given, and the
  // window never reaches past now.
  std::string until(double end) const { return std::to_string(end > now_ ? millis(now_) : millis(end) - 1); }

  // The daily requests of a dataset: from the first day any query of it needs through today. Page
  // views and unique visitors come in the same rows, so their series share these requests.
  std::vector<Job> dailyJobs(Dataset dataset) const {
    std::optional<double> first;
    for (const Query& query : queries_) {
      if (!isFigure(query)) continue;
      const DayWindow window = Days::windows(query.range, now_, tz_);
      std::optional<double> from;
      if (query.metric == (dataset == Dataset::events ? "events" : "pageviews")) from = window.prevStart;
      if (dataset == Dataset::visits && query.metric == "visitors" && query.kind == QueryKind::series) {
        from = window.start;
      }
      if (from) first = std::min(first.value_or(*from), *from);
    }
    std::vector<Job> jobs;
    const double today = Days::startOfDay(now_, tz_);
    for (double day = first.value_or(today + 1); day <= today;) {
      Job job{.dataset = dataset, .since = Days::string(day, tz_), .by = "day"};
      while (job.limit < kMaxRows && day <= today) {
        job.until = Days::string(day, tz_);
        ++job.limit;
        const double next = Days::add(1, day, tz_);
        day = next > day ? next : today + 1;
      }
      jobs.push_back(std::move(job));
    }
    return jobs;
  }

  // Bucket date → the named figure over all daily requests of the dataset, and the days read: every
  // day a whole reply covers, and of a reply far larger than asked only the days of the rows kept.
  // None until they have all been answered.
  struct Daily {
    DayMap byDay;
    std::set<std::string> read;
    bool overfull = false;
  };
  std::optional<Daily> daily(Dataset dataset, std::string_view name) {
    Daily found;
    bool complete = true;
    for (const Job& job : dailyJobs(dataset)) {
      const Reply* reply = need(job);
      if (reply == nullptr) {
        complete = false;
        continue;
      }
      DayMap rows = days(reply->body, name);
      if (reply->overfull) {
        found.overfull = true;
        for (const auto& [day, value] : rows) found.read.insert(day);
      } else {
        for (auto day = Days::date(job.since, tz_); day && Days::string(*day, tz_) <= job.until;) {
          found.read.insert(Days::string(*day, tz_));
          const double next = Days::add(1, *day, tz_);
          day = next > *day ? std::optional(next) : std::nullopt;
        }
      }
      found.byDay.merge(rows);
    }
    if (!complete) return std::nullopt;
    return found;
  }

  // How many of the `count` days from `start` were read.
  int64_t daysRead(const Daily& daily, double start, int count) const {
    return daysHeld(wasRead(daily), start, count, tz_);
  }

  // The days a daily reading read: every one when no reply came far larger than asked.
  static WholeDay wasRead(const Daily& daily) {
    return [&daily](const std::string& day) { return !daily.overfull || daily.read.contains(day); };
  }

  // The note of a figure of `days` days of which a daily reply far larger than asked left some
  // unread: how many were read, or that none could be.
  static std::optional<std::string> cutNote(int64_t read, int days) {
    if (read == days) return std::nullopt;
    return CutNote::period(ListingStop::overfull, kName, read, "days", "total");
  }

  // All totals and series of a metric that adds up over days share the dataset's daily rows.
  void summed(const std::string& metric, Dataset dataset) {
    std::vector<Query> asked;
    for (const Query& query : queries_) {
      if (query.metric == metric && isFigure(query)) asked.push_back(query);
    }
    if (asked.empty()) return;
    const auto found = daily(dataset, figureName(metric, dataset));
    if (!found) return;
    for (const Query& query : asked) {
      const DayWindow window = Days::windows(query.range, now_, tz_);
      const int64_t read = daysRead(*found, window.start, window.days);
      QueryResult result =
          SeriesMath::answer(query, found->byDay, MetricUnit::count, now_, tz_, std::nullopt, std::nullopt);
      result.note = cutNote(read, window.days);
      // A sum over some of a period's days, or over some of the period before's, says nothing of
      // how the two compare, and a chart leaves out the days it never read rather than draw them as
      // 0; over none of them it is no figure at all.
      confineToDays(result, query, wasRead(*found), now_, tz_);
      if (read == 0) dropFigure(result);
      answers_.insert_or_assign(query.key(), std::move(result));
    }
  }

  // Unique visitors do not add up over days: each range asks for its own period's figure.
  void visitors() {
    std::map<std::string, std::vector<Query>> byRange;
    for (const Query& query : queries_) {
      if (query.metric == "visitors" && isFigure(query)) byRange[query.range].push_back(query);
    }
    for (const auto& [range, group] : byRange) {
      const DayWindow window = Days::windows(range, now_, tz_);
      const auto has = [&](QueryKind kind) {
        return std::ranges::any_of(group, [kind](const Query& query) { return query.kind == kind; });
      };
      const bool comparing = has(QueryKind::total);
      const bool charting = has(QueryKind::series);
      const Job current{
          .count = true, .since = std::to_string(millis(window.start)), .until = until(window.end)};
      const Job previous{
          .count = true, .since = std::to_string(millis(window.prevStart)), .until = until(window.prevEnd)};
      if (collecting_) {
        if (comparing) need(previous);
        if (charting) daily(Dataset::visits, "visitors");
      }
      const Reply* reply = need(current);
      if (reply == nullptr) continue;
      const double total = visitorsOf(reply->body);
      const Daily byDay = charting ? daily(Dataset::visits, "visitors").value_or(Daily{}) : Daily{};
      std::optional<double> before;
      if (comparing) {
        const Reply* earlier = need(previous);
        before = earlier == nullptr ? 0 : visitorsOf(earlier->body);
      }
      for (const Query& query : group) {
        QueryResult result;
        result.status = "ok";
        result.value = total;
        result.unit = MetricUnit::count;
        result.asOf = now_;
        if (query.kind == QueryKind::total) {
          result.previous = before;
        } else {
          // The count gives the period's visitors whole; only the chart's days can go unread, and a
          // chart none of whose days was read draws nothing rather than a line of zeros.
          const int64_t read = daysRead(byDay, window.start, window.days);
          result.series = read == 0 ? std::vector<Point>{}
                                    : SeriesMath::points(byDay.byDay, window.start, window.days, tz_);
          result.note = cutNote(read, window.days);
          const bool any =
              std::ranges::any_of(*result.series, [](const Point& point) { return point.v != 0; });
          if (!any) result.status = "empty";
        }
        answers_.insert_or_assign(query.key(), std::move(result));
      }
    }
  }

  void lists() {
    for (const Query& query : queries_) {
      if (query.kind != QueryKind::list) continue;
      const auto attribute = attributeOf(query.dimension);
      if (!attribute) continue;
      const DayWindow window = Days::windows(query.range, now_, tz_);
      const Dataset dataset = query.dimension == "events" ? Dataset::events : Dataset::visits;
      const Job job{.dataset = dataset,
                    .since = std::to_string(millis(window.start)),
                    .until = until(window.end),
                    .by = attribute->by,
                    .limit = kListLimit};
      const Reply* reply = nullptr;
      try {
        reply = need(job);
      } catch (const MorviError& error) {
        if (error.kind() != MorviError::Kind::provider) throw;
        answers_.insert_or_assign(query.key(), QueryResult::failed(error.message(), MetricUnit::count, now_));
        continue;
      }
      if (reply == nullptr) continue;
      QueryResult list = topList(reply->body, *attribute, figureName(query.metric, dataset));
      if (reply->overfull) {
        list.note = CutNote::period(ListingStop::overfull, kName, static_cast<int64_t>(list.rows->size()),
                                    query.dimension.value_or("rows"), "list");
      }
      answers_.insert_or_assign(query.key(), std::move(list));
    }
  }

  QueryResult topList(const Json& reply, const Attribute& attribute, std::string_view name) const {
    std::vector<Row> rows;
    for (const Json& group : JsonAccess::array(reply, "data")) {
      const double value = figure(group, name);
      std::string label = JsonAccess::string(group, attribute.by).value_or("");
      if (!(value > 0) || label == kOthers) continue;
      rows.push_back({.label = label.empty() ? attribute.emptyLabel : std::move(label), .value = value});
    }
    QueryResult result;
    result.rows = topRows(std::move(rows), {.cap = kListLimit, .ties = RowTies::asListed});
    result.status = result.rows->empty() ? "empty" : "ok";
    result.unit = MetricUnit::count;
    result.asOf = now_;
    return result;
  }

  const std::vector<Query>& queries_;
  double now_;
  TimeZone tz_;
  bool collecting_ = true;
  std::set<Job> jobs_;
  std::map<Job, Outcome> outcomes_;
  std::map<std::string, QueryResult> answers_;
};

}  // namespace vercel

std::map<std::string, QueryResult> VercelConnector::fetch(const ProjectRecord& project,
                                                          const std::vector<Query>& queries,
                                                          const FetchContext& ctx) const {
  const std::string& token = requiredSecret(ctx, "token", vercel::kMissingToken);
  const auto teamId = project.meta.find("teamId");
  if (teamId == project.meta.end()) {
    throw MorviError(MorviError::Kind::invalid, "This Vercel project needs reconnecting.");
  }
  vercel::Pass pass(queries, ctx.now, Days::currentZone());
  const std::vector<vercel::Job> jobs = pass.plan();
  const vercel::Target target{
      .token = token, .teamId = teamId->second, .projectId = project.externalId, .stop = ctx.stop};
  std::map<std::string, QueryResult> results = pass.answer(vercel::runAll(jobs, target));
  failUnanswered(queries, results, ctx.now);
  return results;
}

}  // namespace morvi
