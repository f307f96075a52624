#include <algorithm>

#include "connectors/launch/npm/npm_api.h"
#include "connectors/launch/npm/npm_connector.h"
#include "connectors/shared/day_book_answers.h"
#include "connectors/shared/day_book_refill.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/unanswered_queries.h"
#include "core/support/json_access.h"

namespace morvi::npm {

// npm files a day's counts a few hours after it ends, so the answers end at the newest of the last
// four days that has downloads, or yesterday when none has.
double lastCountedDay(const DayBook& book, double todayStart) {
  for (int back = 0; back < 4; ++back) {
    const double day = utcDayAfter(todayStart, -back);
    const auto entry = book.days.find(utcDayKey(day));
    if (entry == book.days.end()) continue;
    const auto downloads = entry->second.m.find("downloads");
    if (downloads != entry->second.m.end() && downloads->second > 0) return day;
  }
  return utcDayAfter(todayStart, -1);
}

DayBook readDownloads(const std::string& name, double start, double todayStart, const FetchContext& ctx) {
  const std::string range = utcDayKey(start) + ":" + utcDayKey(todayStart);
  const Json body = getJsonObject(
      {.service = kName, .url = std::string(kBase) + "range/" + range + "/" + name, .stop = ctx.stop});
  DayBook book;
  for (double day = start; day <= todayStart; day = utcDayAfter(day, 1)) book.days[utcDayKey(day)];
  for (const Json& element : JsonAccess::checkedArray(body, "downloads")) {
    const auto day = JsonAccess::checkedString(element, "day");
    if (!day) continue;
    const auto entry = book.days.find(*day);
    if (entry == book.days.end()) continue;
    entry->second.add("downloads", JsonAccess::checkedNumber(element, "downloads").value_or(0));
  }
  return book;
}

// The downloads of one package: one range request long enough for the longest query and its
// previous window.
class NpmFetch {
 public:
  NpmFetch(const ProjectRecord& project, const FetchContext& ctx) : project_(project), ctx_(ctx) {}

  std::map<std::string, QueryResult> run(const std::vector<Query>& queries) const {
    if (!isName(project_.externalId)) refuseName(project_.externalId);
    std::vector<const Query*> taken;
    int longest = 0;
    for (const Query& query : queries) {
      if (query.metric != "downloads" || (query.kind != QueryKind::total && query.kind != QueryKind::series))
        continue;
      taken.push_back(&query);
      longest = std::max(longest, query.days());
    }
    std::map<std::string, QueryResult> results;
    if (!taken.empty()) {
      const double todayStart = today(ctx_.now);
      const double start = utcDayAfter(todayStart, -(2 * longest + 3));
      const DayBook book = readDownloads(project_.externalId, start, todayStart, ctx_);
      const double last = lastCountedDay(book, todayStart);
      for (const Query* query : taken) {
        results[query->key()] =
            lagged(*query, book, last, MetricUnit::count, std::nullopt, ctx_.now, std::nullopt);
      }
    }
    failUnanswered(queries, results, ctx_.now);
    return results;
  }

 private:
  const ProjectRecord& project_;
  const FetchContext& ctx_;
};

}  // namespace morvi::npm

namespace morvi {

std::map<std::string, QueryResult> NpmConnector::fetch(const ProjectRecord& project,
                                                       const std::vector<Query>& queries,
                                                       const FetchContext& ctx) const {
  return npm::NpmFetch(project, ctx).run(queries);
}

}  // namespace morvi
