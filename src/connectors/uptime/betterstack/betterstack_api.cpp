#include "connectors/uptime/betterstack/betterstack_api.h"

#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi::betterstack {

std::optional<std::string> nextPage(const Json& page) {
  const Json* pagination = JsonAccess::dict(page, "pagination");
  return pagination ? JsonAccess::string(*pagination, "next") : std::nullopt;
}

const Json* attributes(const Json& item) {
  return JsonAccess::dict(item, "attributes");
}

std::optional<std::string> attribute(const Json& item, std::string_view key) {
  const Json* found = attributes(item);
  return found ? JsonAccess::string(*found, key) : std::nullopt;
}

bool eachItem(const std::string& path, const std::string& token, const QueryItems& query, size_t perPage,
              int maxPages, const UptimeKit::ItemVisit& each, const std::stop_token& stop) {
  return UptimeKit::eachItem(
      kApi, {.url = std::string(kBase) + path, .query = query, .perPage = perPage, .maxPages = maxPages}, token,
      nextPage, each, stop);
}

UptimeKit::Paged monitors(const std::string& token, int maxPages, const std::stop_token& stop) {
  constexpr size_t kPerPage = 250;
  return UptimeKit::pages(kApi,
                          {.url = std::string(kBase) + "/v2/monitors",
                           .query = {{"per_page", std::to_string(kPerPage)}},
                           .perPage = kPerPage,
                           .maxPages = maxPages},
                          token, nextPage, stop);
}

std::string status(const Json& monitor) {
  return attribute(monitor, "status").value_or("");
}

std::optional<double> sla(const std::string& monitorId, double start, double end, const std::string& token,
                          const std::stop_token& stop) {
  const TimeZone tz = Days::currentZone();
  const Json reply = UptimeKit::getObject(
      kApi, std::string(kBase) + "/v2/monitors/" + HTTP::encode(monitorId) + "/sla", token,
      {{"from", Days::string(start, tz)}, {"to", Days::string(Days::add(-1, end, tz), tz)}}, stop);
  const Json* data = JsonAccess::dict(reply, "data");
  const Json* found = data ? attributes(*data) : nullptr;
  return found ? JsonAccess::number(*found, "availability") : std::nullopt;
}

std::optional<double> startedAt(const Json& incident) {
  const Json* found = attributes(incident);
  return found ? Stamp::parse(*found, "started_at") : std::nullopt;
}

std::optional<Outage> outage(const Json& incident) {
  const std::optional<double> start = startedAt(incident);
  if (!start) return std::nullopt;
  const Json& fields = *attributes(incident);
  return Outage{.start = *start,
                .end = Stamp::parse(fields, "resolved_at"),
                .label = Outages::label(JsonAccess::string(fields, "name").value_or("Incident"),
                                        JsonAccess::string(fields, "cause").value_or(""))};
}

}  // namespace morvi::betterstack
