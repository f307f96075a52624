#include <algorithm>
#include <cstdint>
#include <functional>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/analytics/umami/umami_api.h"
#include "connectors/analytics/umami/umami_connector.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/storage/cache.h"
#include "core/support/days.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"
#include "connectors/shared/refused_request.h"

namespace morvi {
namespace umami {

struct ListType {
  const char* dimension;
  const char* type;
  AnalyticsKit::Breakdown breakdown;
};

constexpr ListType kListTypes[] = {{"pages", "path", AnalyticsKit::Breakdown::page},
                                   {"sources", "referrer", AnalyticsKit::Breakdown::referrer},
                                   {"countries", "country", AnalyticsKit::Breakdown::country}};

int64_t millis(double instant) {
  return Numbers::toInt64(instant * 1000).value_or(0);
}

// The window of the range as its first and last millisecond.
QueryItems window(std::string_view range, double now) {
  const DayWindow days = Days::windows(range, now, Days::currentZone());
  return {{"startAt", std::to_string(millis(days.start))}, {"endAt", std::to_string(millis(days.end) - 1)}};
}

// The figures of a "/stats" reply. Servers send each figure either as {"value", "prev"} or as a
// plain number with the previous period's under "comparison".
class Stats {
 public:
  explicit Stats(Json reply) : reply_(std::move(reply)) {
    if (const Json* comparison = JsonAccess::dict(reply_, "comparison")) comparison_ = *comparison;
  }

  double cur(std::string_view key) const {
    if (const Json* figure = JsonAccess::dict(reply_, key)) {
      if (auto value = JsonAccess::number(*figure, "value")) return *value;
    }
    return JsonAccess::number(reply_, key).value_or(0);
  }

  std::optional<double> prev(std::string_view key) const {
    if (const Json* figure = JsonAccess::dict(reply_, key)) {
      if (auto value = JsonAccess::number(*figure, "prev")) return value;
    }
    return JsonAccess::number(comparison_, key);
  }

 private:
  Json reply_;
  Json comparison_ = Json::object();
};

// A figure per visit: bounces as a percentage of visits (at most 100), or time per visit; none
// without visits.
std::optional<double> perVisit(std::optional<double> part, std::optional<double> visits, bool capped) {
  if (!part || !visits || !(*visits > 0)) return std::nullopt;
  if (capped) return std::min(*part, *visits) / *visits * 100;
  return Numbers::finite(*part / *visits);
}

QueryResult total(const Query& query, const Stats& stats, const ProviderInfo& info, double now) {
  const MetricUnit unit = AnalyticsKit::unit(info, query.metric);
  if (query.metric == "bounce_rate" || query.metric == "visit_duration") {
    const bool bounces = query.metric == "bounce_rate";
    const char* part = bounces ? "bounces" : "totaltime";
    return AnalyticsKit::total(perVisit(stats.cur(part), stats.cur("visits"), bounces).value_or(0),
                               perVisit(stats.prev(part), stats.prev("visits"), bounces), unit, now);
  }
  return AnalyticsKit::total(stats.cur(query.metric), stats.prev(query.metric), unit, now);
}

QueryResult series(const Query& query, const Json& reply, double now) {
  const bool pageviews = query.metric == "pageviews";
  DayMap byDay;
  for (const Json& point : JsonAccess::array(reply, pageviews ? "pageviews" : "sessions")) {
    const auto x = JsonAccess::string(point, "x");
    const auto day = x ? AnalyticsKit::day(*x) : std::nullopt;
    if (day) byDay[*day] = JsonAccess::number(point, "y").value_or(0);
  }
  return AnalyticsKit::checked(AnalyticsKit::series(byDay, query.range, MetricUnit::count, pageviews, now),
                               "Umami");
}

// Umami 3 names the page breakdown "path"; earlier servers know it only as "url" and answer any
// other name with 400. A server's answer is remembered for the source, so one that took "url"
// is asked that way first next time, and one upgraded since is asked the other way once. A server
// that refused both is asked once a fetch, each name in turn, until it takes one.
class PageType {
 public:
  explicit PageType(const FetchContext& ctx)
      : cache_(ctx.cache.get()), entry_("umami:page-type:" + ctx.source.id) {
    const std::string kept = cache_ != nullptr ? cache_->kv(entry_).value_or("") : "";
    if (kept.starts_with(kOlder)) current_ = kOlder;
    refused_ = kept.ends_with(kRefused);
  }

  // The metrics reply for the page breakdown, whatever its status: asked with the type last taken,
  // then once with the other after a 400 unless both were refused before.
  HTTPResponse metrics(const std::function<HTTPResponse(const char* type)>& ask) {
    const std::string before = kept();
    HTTPResponse response = ask(current_);
    if (response.status == 400 && refused_) {
      current_ = other();
    } else if (response.status == 400) {
      HTTPResponse retried = ask(other());
      if (retried.status >= 200 && retried.status < 300) current_ = other();
      refused_ = retried.status == 400;
      response = std::move(retried);
    } else if (response.status >= 200 && response.status < 300) {
      refused_ = false;
    }
    if (cache_ != nullptr && kept() != before) cache_->setKV(entry_, kept());
    return response;
  }

 private:
  static constexpr const char* kNewer = "path";
  static constexpr const char* kOlder = "url";
  static constexpr const char* kRefused = " refused";

  const char* other() const { return current_ == kOlder ? kNewer : kOlder; }
  std::string kept() const { return std::string(current_) + (refused_ ? kRefused : ""); }

  Cache* cache_;
  std::string entry_;
  const char* current_ = kNewer;
  bool refused_ = false;
};

double active(const Json& reply) {
  const auto visitors = JsonAccess::number(reply, "visitors");
  return visitors ? *visitors : JsonAccess::number(reply, "x").value_or(0);
}

// One fetch of a website's queries with one token: a stats request per range of totals, a
// pageviews request per range of series, a metrics request per list, and the active count. A
// request Umami refuses fails only its own queries.
class UmamiFetch {
 public:
  UmamiFetch(const ProjectRecord& project, const FetchContext& ctx, std::string token, PageType& pageType)
      : ctx_(ctx),
        token_(std::move(token)),
        base_(root(ctx.source.meta)),
        website_("/websites/" + HTTP::encode(project.externalId)),
        pageType_(pageType) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries, const ProviderInfo& info) {
    const std::vector<Query> offered = AnalyticsKit::offered(queries, info);
    for (const auto& [range, group] : AnalyticsKit::byRange(offered, QueryKind::total)) {
      answerUnlessRefused(group, info, results_, ctx_.now, [&] {
        QueryItems items = window(range, ctx_.now);
        items.emplace_back("compare", "prev");
        const Stats stats(get(base_, website_ + "/stats", token_, items, ctx_.stop).object());
        for (const Query& query : group)
          results_.insert_or_assign(query.key(), total(query, stats, info, ctx_.now));
      });
    }
    for (const auto& [range, group] : AnalyticsKit::byRange(offered, QueryKind::series)) {
      answerUnlessRefused(group, info, results_, ctx_.now, [&] {
        QueryItems items = window(range, ctx_.now);
        items.insert(items.end(), {{"unit", "day"}, {"timezone", Days::currentZoneName()}});
        const Json reply = get(base_, website_ + "/pageviews", token_, items, ctx_.stop).object();
        for (const Query& query : group)
          results_.insert_or_assign(query.key(), series(query, reply, ctx_.now));
      });
    }
    for (const Query& query : offered) {
      const ListType* type =
          query.kind == QueryKind::list ? AnalyticsKit::byDimension(kListTypes, query) : nullptr;
      if (type != nullptr)
        answerUnlessRefused({query}, info, results_, ctx_.now, [&] { answerList(query, *type); });
    }
    if (const auto live = AnalyticsKit::ofKind(offered, QueryKind::realtime); !live.empty()) {
      answerUnlessRefused(live, info, results_, ctx_.now, [&] {
        const Json reply = get(base_, website_ + "/active", token_, {}, ctx_.stop).object();
        const QueryResult answer = AnalyticsKit::live(active(reply), "last few minutes", ctx_.now);
        for (const Query& query : live) results_.insert_or_assign(query.key(), answer);
      });
    }
    failUnanswered(queries, results_, ctx_.now);
    return std::move(results_);
  }

 private:
  void answerList(const Query& query, const ListType& type) {
    const auto ask = [&](const char* name) {
      QueryItems items = window(query.range, ctx_.now);
      items.insert(items.end(), {{"type", name}, {"limit", "12"}});
      return HTTP::send(request(base_, website_ + "/metrics", token_, items, ctx_.stop));
    };
    const HTTPResponse reply =
        type.breakdown == AnalyticsKit::Breakdown::page ? pageType_.metrics(ask) : ask(type.type);
    if (reply.status < 200 || reply.status >= 300) throwFailure(kName, reply);
    const auto entries = AnalyticsKit::objects(reply.json());
    results_.insert_or_assign(query.key(),
                              AnalyticsKit::topList(entries, "y", "x", type.breakdown, ctx_.now));
  }

  const FetchContext& ctx_;
  std::string token_;
  std::string base_;
  std::string website_;
  PageType& pageType_;
  std::map<std::string, QueryResult> results_;
};

}  // namespace umami

std::map<std::string, QueryResult> UmamiConnector::fetch(const ProjectRecord& project,
                                                         const std::vector<Query>& queries,
                                                         const FetchContext& ctx) const {
  // The page breakdown's name outlives a renewed token: the retry asks as the server last took.
  umami::PageType pageType(ctx);
  std::map<std::string, QueryResult> results;
  withToken(ctx, [&](const std::string& token) {
    results = umami::UmamiFetch(project, ctx, token, pageType).run(queries, info());
  });
  return results;
}

}  // namespace morvi
