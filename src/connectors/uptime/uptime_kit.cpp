#include "connectors/uptime/uptime_kit.h"

#include <algorithm>
#include <iterator>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/decimal_text.h"
#include "connectors/shared/json_get.h"
#include "connectors/shared/pager.h"
#include "core/model/morvi_error.h"
#include "core/services/favicons.h"
#include "core/support/json_access.h"

namespace morvi::UptimeKit {

Json getObject(const Api& api, const std::string& url, const std::string& token, const QueryItems& query,
               const std::stop_token& stop) {
  return getJsonObject(
      {.service = api.name, .url = url, .headers = bearerAuth(token), .query = query, .stop = stop});
}

bool eachItem(const Api& api, const ListPlan& plan, const std::string& token, const NextAddress& next,
              const ItemVisit& each, const std::stop_token& stop) {
  const PagerPlan paging{.by = PageBy::link,
                         .url = plan.url,
                         .query = plan.query,
                         .host = std::string(api.host),
                         .maxPages = plan.maxPages};
  const auto fetch = [&](const std::string& address, const QueryItems& items) {
    return getObject(api, address, token, items, stop);
  };
  SeenIds seen;
  return readPages(paging, fetch, [&](const Json& page) {
    auto items = JsonAccess::array(page, "data");
    const bool overfull = keepAsked(items, plan.perPage);
    bool anyNew = false;
    for (const Json& item : items) {
      if (!seen.fresh(item)) continue;
      anyNew = true;
      each(item);
    }
    const PageStep step = PageStep::to(next(page));
    if (overfull) return PageStep::cutShort(ListingStop::overfull);
    if (step.more && !items.empty() && !anyNew) return PageStep::cutShort(ListingStop::repeated);
    return step;
  });
}

Paged pages(const Api& api, const ListPlan& plan, const std::string& token, const NextAddress& next,
            const std::stop_token& stop) {
  Paged paged;
  paged.partial = eachItem(
      api, plan, token, next, [&](const Json& item) { paged.items.push_back(item); }, stop);
  return paged;
}

std::optional<double> storedFigure(Cache& cache, const std::string& key, const std::string& day) {
  const std::optional<std::string> entry = cache.kv(key);
  const std::string prefix = day + "|";
  if (!entry || !entry->starts_with(prefix)) return std::nullopt;
  return decimalValue(std::string_view(*entry).substr(prefix.size()));
}

void storeFigure(Cache& cache, const std::string& key, const std::string& day, double value) {
  if (auto text = decimalText(value)) cache.setKV(key, day + "|" + *text);
}

void answerIncidents(const std::vector<Query>& queries, double now, const IncidentReads& reads,
                     std::map<std::string, QueryResult>& results) {
  std::vector<Query> incidentQueries;
  std::ranges::copy_if(queries, std::back_inserter(incidentQueries), isIncidentQuery);
  const std::optional<double> from = Outages::earliest(incidentQueries, now);
  if (!from) return;
  std::vector<Outage> outages;
  SeenIds seen;
  const ItemVisit take = [&](const Json& item) {
    if (!seen.fresh(item)) return;
    if (auto found = reads.outage(item)) outages.push_back(std::move(*found));
  };
  Outages::Reading reading{.reach = reads.started(*from, take)};
  if (std::ranges::any_of(incidentQueries, isDowntimeFigure)) reading.openWhole = reads.open(take);
  for (const Query& query : incidentQueries) {
    if (auto answer = Outages::answer(query, outages, now, reading)) {
      results[query.key()] = std::move(*answer);
    } else {
      results.erase(query.key());
    }
  }
}

std::string monitors(int64_t count) {
  return std::to_string(count) + (count == 1 ? " monitor" : " monitors");
}

RemoteProject monitorProject(std::string id, const std::optional<std::string>& name,
                             const std::optional<std::string>& url) {
  RemoteProject project{.externalId = std::move(id),
                        .name = name.value_or(url.value_or("")),
                        .detail = url.value_or(""),
                        .meta = {}};
  if (auto host = Favicons::host(url)) project.meta.emplace("domain", std::move(*host));
  return project;
}

std::vector<RemoteProject> withAllMonitors(std::vector<RemoteProject> monitors) {
  std::vector<RemoteProject> projects{{.externalId = "all",
                                       .name = "All monitors",
                                       .detail = UptimeKit::monitors(std::ssize(monitors)),
                                       .meta = {}}};
  projects.insert(projects.end(), std::make_move_iterator(monitors.begin()),
                  std::make_move_iterator(monitors.end()));
  return projects;
}

}  // namespace morvi::UptimeKit
