#include "connectors/uptime/uptimerobot/uptimerobot_api.h"

#include <algorithm>

#include "core/support/http_address.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"

namespace morvi::uptimerobot {

// A page's "nextLink" as an address: a path is taken on the API host, under "/v3".
std::optional<std::string> nextPage(const Json& page) {
  std::optional<std::string> link = JsonAccess::string(page, "nextLink");
  if (!link || link->empty()) return std::nullopt;
  if (!link->starts_with("/")) return link;
  const std::string origin = std::string("https://") + kHost;
  return link->starts_with("/v3") ? origin + *link : origin + "/v3" + *link;
}

Json get(const std::string& path, const std::string& key, const QueryItems& query,
         const std::stop_token& stop) {
  return UptimeKit::getObject(kApi, std::string(kBase) + path, key, query, stop);
}

UptimeKit::Paged monitors(const std::string& key, const QueryItems& filters, int maxPages,
                          const std::stop_token& stop) {
  constexpr size_t kPerPage = 200;
  QueryItems query{{"limit", std::to_string(kPerPage)}};
  query.insert(query.end(), filters.begin(), filters.end());
  return UptimeKit::pages(
      kApi,
      {.url = std::string(kBase) + "/monitors", .query = query, .perPage = kPerPage, .maxPages = maxPages},
      key, nextPage, stop);
}

bool announcesMore(const Json& page) {
  const std::optional<std::string> link = JsonAccess::string(page, "nextLink");
  return link && !link->empty();
}

std::optional<std::string> cursor(const Json& page) {
  const std::optional<std::string> link = JsonAccess::string(page, "nextLink");
  const std::optional<HTTPAddress> address = link ? HTTPAddress::parse(*link) : std::nullopt;
  if (!address || !address->query) return std::nullopt;
  std::string_view items = *address->query;
  while (!items.empty()) {
    const size_t amp = items.find('&');
    const std::string_view item = items.substr(0, amp);
    if (item.starts_with("cursor=")) {
      const std::string_view value = item.substr(7);
      const bool plain = !value.empty() && std::ranges::all_of(value, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || c == '~';
      });
      return plain ? std::optional<std::string>(value) : std::nullopt;
    }
    if (amp == std::string_view::npos) break;
    items.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<double> average(const Json& reply) {
  const std::optional<double> points = JsonAccess::number(reply, "data_points");
  if (points && !(*points > 0)) return std::nullopt;
  const Json* summary = JsonAccess::dict(reply, "summary");
  const std::optional<double> milliseconds = summary ? JsonAccess::number(*summary, "avg") : std::nullopt;
  if (!milliseconds) return std::nullopt;
  return *milliseconds / 1000;
}

std::optional<double> startedAt(const Json& incident) {
  return Stamp::parse(incident, "startedAt");
}

std::optional<Json> openIncident(const Json& monitor) {
  const std::optional<std::string> status = JsonAccess::string(monitor, "status");
  if (!status || HTTPAscii::lower(*status) != "down") return std::nullopt;
  const Json* last = JsonAccess::dict(monitor, "lastIncident");
  const std::optional<std::string> lastStatus = last ? JsonAccess::string(*last, "status") : std::nullopt;
  if (!last || (lastStatus && HTTPAscii::lower(*lastStatus) == "resolved")) return Json::object();
  Json incident = *last;
  Json named = Json::object();
  for (const char* key : {"id", "friendlyName"}) {
    if (const auto found = monitor.find(key); found != monitor.end()) named[key] = *found;
  }
  incident["monitor"] = std::move(named);
  return incident;
}

std::optional<Outage> outage(const Json& incident, const std::optional<std::string>& monitorId) {
  const std::optional<double> start = startedAt(incident);
  if (!start) return std::nullopt;
  const std::string reason = JsonAccess::string(incident, "reason").value_or("");
  const Json* monitor = JsonAccess::dict(incident, "monitor");
  const std::string name =
      (monitor ? JsonAccess::string(*monitor, "friendlyName") : std::nullopt).value_or("Incident");
  return Outage{
      .start = *start,
      .end = Stamp::parse(incident, "resolvedAt"),
      .label = monitorId ? Outages::label(reason.empty() ? name : reason, "") : Outages::label(name, reason)};
}

}  // namespace morvi::uptimerobot
