#include "connectors/shared/form_fields.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/required_secret.h"
#include "connectors/shared/unanswered_queries.h"
#include "connectors/web_analytics/clarity/clarity_api.h"
#include "connectors/web_analytics/clarity/clarity_connector.h"
#include "connectors/web_analytics/clarity/clarity_reply.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/numbers.h"

namespace morvi {
namespace clarity {

constexpr size_t kMinReplyText = 3;  // "[]" holds no figures: the probe found nothing to keep
constexpr const char* kLastDay = "last 24 hours";
constexpr const char* kLimitNote = "Clarity's daily request limit is used up; showing the last snapshot";
constexpr const char* kHistoryNote = "history builds up on this computer, one snapshot a day";

// A stored moment as seconds since 1970; unreadable text counts as the distant past.
double moment(const std::optional<std::string>& text) {
  return text ? Numbers::finite(Numbers::parseDoubleC(*text)).value_or(0) : 0;
}

// A reply counts as fresh from the moment it came until the renewal age; a moment later than now is
// no real reply time (a clock set back, a damaged store) and counts as old.
bool fresh(double at, double now) {
  const double age = now - at;
  return age >= 0 && age < kRenewalAge;
}

std::optional<std::vector<Json>> blocks(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto parsed = JsonCodec::parse(*text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  for (const Json& block : *parsed) {
    if (!block.is_object()) return std::nullopt;
  }
  return parsed->get<std::vector<Json>>();
}

// The reply a fetch answers from, and when it came.
struct Reply {
  std::optional<std::string> text;
  double at = 0;
  bool limited = false;  // a renewal was refused for the day's budget; this is the older reply
};

Reply current(const FetchContext& ctx, const std::string& token, const std::string& rawKey,
              const std::string& atKey) {
  Cache& cache = *ctx.cache;
  Reply reply{.text = cache.kv(rawKey), .at = moment(cache.kv(atKey))};
  if (!reply.text) {
    const std::string_view first = FormFields::entry(ctx.secrets, "first");
    const double at = moment(std::string(FormFields::entry(ctx.secrets, "firstAt")));
    if (first.size() >= kMinReplyText && fresh(at, ctx.now)) {
      reply = {.text = std::string(first), .at = at};
      cache.setKV(rawKey, reply.text);
      cache.setKV(atKey, Numbers::formatDouble(at));
    }
  }
  if (reply.text && fresh(reply.at, ctx.now)) return reply;
  try {
    const Json renewed(exportData(token, 1, ctx.stop));
    reply = {.text = renewed.dump(-1, ' ', false, Json::error_handler_t::replace), .at = ctx.now};
    cache.setKV(rawKey, reply.text);
    cache.setKV(atKey, Numbers::formatDouble(ctx.now));
  } catch (const MorviError& error) {
    if (error.kind() != MorviError::Kind::rateLimited || !reply.text) throw;
    reply.limited = true;
  }
  return reply;
}

// Answers one project's queries from a reply and the stored snapshots.
struct Answering {
  const ProviderInfo& info;
  const FetchContext& ctx;
  const std::string& projectId;
  const Figures& figures;
  const Reply& reply;
  std::string snapshotDay;
  TimeZone tz;

  std::string oneDayNote() const { return reply.limited ? kLimitNote : kLastDay; }

  QueryResult base(MetricUnit unit) const {
    QueryResult result;
    result.unit = unit;
    result.asOf = reply.at;
    result.dataDate = snapshotDay;
    return result;
  }

  QueryResult list(const Query& query) const {
    QueryResult result = base(MetricUnit::count);
    const auto found = figures.lists.find(query.dimension.value_or(""));
    result.rows = found == figures.lists.end() ? std::vector<Row>{} : found->second;
    result.status = result.rows->empty() ? "empty" : "ok";
    result.note = oneDayNote();
    return result;
  }

  // The sum (sessions) or mean (every other figure) of the days from `first` that have a snapshot.
  std::optional<double> aggregate(const std::map<std::string, double>& byDay, const std::string& metric,
                                  double first, int days) const {
    double sum = 0;
    int count = 0;
    for (int i = 0; i < days; ++i) {
      const auto found = byDay.find(Days::string(Days::add(i, first, tz), tz));
      if (found == byDay.end()) continue;
      sum += found->second;
      ++count;
    }
    if (count == 0) return std::nullopt;
    return Numbers::finite(metric == "sessions" ? sum : sum / count);
  }

  // How many of the days from `first` have a snapshot.
  int kept(const std::map<std::string, double>& byDay, double first, int days) const {
    return daysHeld([&byDay](const std::string& day) { return byDay.contains(day); }, first, days, tz);
  }

  QueryResult figure(const Query& query, const MetricDef& metric) const {
    const int days = query.days();
    const double today = Days::startOfDay(ctx.now, tz);
    const double last = query.range == "yesterday" ? Days::add(-1, today, tz) : today;
    const double start = Days::add(-(days - 1), last, tz);
    const double previousStart = Days::add(-days, start, tz);
    std::map<std::string, double> byDay;
    for (const Cache::DayValue& stored :
         ctx.cache->daily(projectId, metric.id, Days::string(previousStart, tz), Days::string(today, tz))) {
      byDay[stored.day] = stored.value;
    }
    QueryResult result = base(metric.unit);
    if (query.kind == QueryKind::series) {
      std::vector<Point> points;
      for (int i = 0; i < days; ++i) {
        const double day = Days::add(i, start, tz);
        // A day without a snapshot kept here is not known, so it is not drawn as a zero.
        const auto found = byDay.find(Days::string(day, tz));
        if (found != byDay.end()) points.push_back({.t = day, .v = found->second});
      }
      result.status = "ok";
      result.value = aggregate(byDay, metric.id, start, days);
      result.series = std::move(points);
      result.note = kHistoryNote;
      return result;
    }
    if (days == 1) {
      const auto found = figures.values.find(metric.id);
      if (found != figures.values.end()) result.value = found->second;
      result.note = oneDayNote();
    } else {
      result.value = aggregate(byDay, metric.id, start, days);
      result.note =
          "from " + std::to_string(kept(byDay, start, days)) + " daily snapshots kept on this computer";
    }
    // A figure of some of its days' snapshots, or one set against some of the days before, says
    // nothing of how the two periods compare.
    if (days == 1 || (kept(byDay, start, days) == days && kept(byDay, previousStart, days) == days))
      result.previous = aggregate(byDay, metric.id, previousStart, days);
    result.status = result.value ? "ok" : "empty";
    return result;
  }

  std::optional<QueryResult> answer(const Query& query) const {
    const MetricDef* metric = info.metric(query.metric);
    if (metric == nullptr) return std::nullopt;
    switch (query.kind) {
      case QueryKind::list:
        return list(query);
      case QueryKind::total:
      case QueryKind::series:
        return figure(query, *metric);
      case QueryKind::realtime:
      case QueryKind::limit:
        return std::nullopt;
    }
    return std::nullopt;
  }
};

// One fetch of a project's queries: the day's reply (asked for at most once a renewal age, kept
// otherwise), its figures stored as the day's snapshot, then every query answered from them.
class ClarityFetch {
 public:
  ClarityFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token)
      : projectId_(project.id), ctx_(ctx), token_(std::move(token)) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries, const ProviderInfo& info) {
    const Reply reply =
        current(ctx_, token_, "clarity:" + projectId_ + ":raw", "clarity:" + projectId_ + ":at");
    const auto stored = blocks(reply.text);
    if (!stored) throw MorviError(MorviError::Kind::provider, "Clarity has not returned any data yet.");

    const TimeZone tz = Days::currentZone();
    const Figures figures = parse(*stored);
    const std::string snapshotDay = Days::string(reply.at, tz);
    for (const auto& [metric, value] : figures.values)
      ctx_.cache->setDaily(projectId_, metric, snapshotDay, value);

    const Answering answering{.info = info,
                              .ctx = ctx_,
                              .projectId = projectId_,
                              .figures = figures,
                              .reply = reply,
                              .snapshotDay = snapshotDay,
                              .tz = tz};
    std::map<std::string, QueryResult> results;
    for (const Query& query : queries) {
      if (auto result = answering.answer(query)) results.insert_or_assign(query.key(), std::move(*result));
    }
    failUnanswered(queries, results, ctx_.now);
    return results;
  }

 private:
  std::string projectId_;
  const FetchContext& ctx_;
  std::string token_;
};

}  // namespace clarity

std::map<std::string, QueryResult> ClarityConnector::fetch(const ProjectRecord& project,
                                                           const std::vector<Query>& queries,
                                                           const FetchContext& ctx) const {
  const std::string& token =
      requiredSecret(ctx, "token", "The Clarity token is missing. Connect the project again.");
  return clarity::ClarityFetch(project, ctx, token).run(queries, info());
}

}  // namespace morvi
