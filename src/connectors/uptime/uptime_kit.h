#pragma once

// What the uptime connectors share besides the outage model: the bearer GET of one JSON object,
// the paged list reader that follows next-page addresses only on the service's own host, the
// previous-window figures kept in the cache, and the "All monitors" project.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/uptime/outages.h"
#include "core/model/provider_info.h"
#include "core/model/records.h"
#include "core/storage/cache.h"
#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi::UptimeKit {

// One service's API: its display name for messages, its host and its base address ("https://" +
// host + path prefix).
struct Api {
  std::string_view name;
  std::string_view host;
  std::string_view base;
};

// A GET with "Authorization: Bearer <token>"; a status outside 200 to 299 throws the mapping of
// HTTP::call under the service's name; the body must be a JSON object.
Json getObject(const Api& api, const std::string& url, const std::string& token, const QueryItems& query,
               const std::stop_token& stop);

// The items of a paged list and whether reading stopped while the service still had more.
struct Paged {
  std::vector<Json> items;
  bool partial = false;
};

// Where a page says the next one is: an absolute address, or none when it names none.
using NextAddress = std::function<std::optional<std::string>(const Json& page)>;
// Takes one item of a list as its page arrives.
using ItemVisit = std::function<void(const Json& item)>;

// One list of an API: its first page's address and query, the items a page is asked for (the
// query says so in the service's own words) and the most pages read.
struct ListPlan {
  std::string url;
  QueryItems query;
  size_t perPage = 0;
  int maxPages = 1;
};

// Reads the list by next-page address (readPages by link on the API's host), handing each
// page's "data" objects to `each`, each one once by its "id": a next address may name a page
// already read. True when the reading stopped while the service still had more: at the page
// limit, at a next address off the API's host, at a page holding more than `perPage` items (its
// first `perPage` are taken) or at one whose items were all read before.
bool eachItem(const Api& api, const ListPlan& plan, const std::string& token, const NextAddress& next,
              const ItemVisit& each, const std::stop_token& stop);
// The same list's items kept, for lists short enough to hold (monitors).
Paged pages(const Api& api, const ListPlan& plan, const std::string& token, const NextAddress& next,
            const std::stop_token& stop);

// A previous-window figure kept under `key` as "<day key>|<number>": the number when the entry was
// written for `day` and reads whole as a finite number, otherwise none (also when the cache fails).
std::optional<double> storedFigure(Cache& cache, const std::string& key, const std::string& day);
// Writes the entry; the number as the shortest text that reads back to it, whole numbers with ".0".
void storeFigure(Cache& cache, const std::string& key, const std::string& day, double value);

// How a service's incidents are read. `started` hands on each incident that began from `from` on,
// newest first, and says how far back the listing read; `open` hands on each incident still open,
// whenever it began, and says whether it read them all; `outage` turns an item into an outage.
struct IncidentReads {
  std::function<ListingReach(double from, const ItemVisit& each)> started;
  std::function<bool(const ItemVisit& each)> open;
  std::function<std::optional<Outage>(const Json& item)> outage;
};

// Reads the incidents once, from the earliest instant the incident queries need, and the incidents
// still open when a downtime figure is asked (one that began earlier spans its days too), counting
// an incident both readings bring once by its "id". Answers every incident query; a query the
// outage model does not answer loses any result it had. No incident query: no read.
void answerIncidents(const std::vector<Query>& queries, double now, const IncidentReads& reads,
                     std::map<std::string, QueryResult>& results);

// "1 monitor", "2 monitors", "0 monitors".
std::string monitors(int64_t count);
// A monitor as a project: named by its name, else its address; its site's host as "domain".
RemoteProject monitorProject(std::string id, const std::optional<std::string>& name,
                             const std::optional<std::string>& url);
// The monitors after the pseudo-project "all" that stands for every one of them.
std::vector<RemoteProject> withAllMonitors(std::vector<RemoteProject> monitors);

}  // namespace morvi::UptimeKit
