#include "connectors/uptime/uptimerobot/uptimerobot_connector.h"

#include <algorithm>

#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/http_address.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

constexpr int kListPages = 5;

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "uptimerobot";
  info.listing = 44;
  info.name = "UptimeRobot";
  info.connect = ConnectKind::key;
  info.blurb = "Uptime, response time, incidents, downtime and monitors down";
  info.metrics = {
      UptimeKit::metric("uptime", {"total"}), UptimeKit::metric("response_time", {"total", "series"}),
      UptimeKit::metric("incidents", {"total", "series"}), UptimeKit::metric("downtime", {"total", "series"}),
      UptimeKit::metric("monitors_down", {"total", "realtime"})};
  info.dimensions = {UptimeKit::recentIncidents()};
  info.fields = {{.id = "key", .label = "Read-only API key", .placeholder = "Paste the key", .secret = true}};
  info.limits = {.minIntervalMinutes = 5, .dailyQuota = std::nullopt, .daily = false};
  info.help =
      "In UptimeRobot open Integrations and API, API, and create the Read-only API key. It can call every "
      "read "
      "endpoint and nothing else, so do not paste the main key. Response time is per monitor; the All "
      "monitors "
      "project shows uptime, incidents and monitors down.";
  info.realtime = true;
  return info;
}

// A page's "nextLink" as an address: a path is taken on the API host, under "/v3".
std::optional<std::string> nextPage(const Json& page) {
  std::optional<std::string> link = JsonAccess::string(page, "nextLink");
  if (!link || link->empty()) return std::nullopt;
  if (!link->starts_with("/")) return link;
  const std::string origin = std::string("https://") + UptimeRobotConnector::kHost;
  return link->starts_with("/v3") ? origin + *link : origin + "/v3" + *link;
}

std::optional<int64_t> whole(const Json& object, std::string_view key) {
  const std::optional<double> number = JsonAccess::number(object, key);
  return number ? Numbers::toInt64(*number) : std::nullopt;
}

}  // namespace

const ProviderInfo& UptimeRobotConnector::info() const {
  static const ProviderInfo built = makeInfo();
  return built;
}

Json UptimeRobotConnector::get(const std::string& path, const std::string& key, const QueryItems& query,
                               const std::stop_token& stop) {
  return UptimeKit::getObject(kApi, std::string(kBase) + path, key, query, stop);
}

UptimeKit::Paged UptimeRobotConnector::pages(const std::string& path, const std::string& key,
                                             const QueryItems& query, int maxPages,
                                             const std::stop_token& stop) {
  return UptimeKit::pages(kApi, std::string(kBase) + path, key, query, maxPages, nextPage, stop);
}

bool UptimeRobotConnector::announcesMore(const Json& page) {
  const std::optional<std::string> link = JsonAccess::string(page, "nextLink");
  return link && !link->empty();
}

std::optional<std::string> UptimeRobotConnector::cursor(const Json& page) {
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

std::optional<double> UptimeRobotConnector::average(const Json& reply) {
  const std::optional<double> points = JsonAccess::number(reply, "data_points");
  if (points && !(*points > 0)) return std::nullopt;
  const Json* summary = JsonAccess::dict(reply, "summary");
  const std::optional<double> milliseconds = summary ? JsonAccess::number(*summary, "avg") : std::nullopt;
  if (!milliseconds) return std::nullopt;
  return *milliseconds / 1000;
}

std::optional<Outage> UptimeRobotConnector::outage(const Json& incident,
                                                   const std::optional<std::string>& monitorId) {
  const std::optional<double> start = Stamp::parse(incident, "startedAt");
  if (!start) return std::nullopt;
  const std::string reason = JsonAccess::string(incident, "reason").value_or("");
  const Json* monitor = JsonAccess::dict(incident, "monitor");
  const std::string name =
      (monitor ? JsonAccess::string(*monitor, "friendlyName") : std::nullopt).value_or("Incident");
  std::string label;
  if (monitorId) {
    label = reason.empty() ? name : reason;
  } else {
    label = reason.empty() ? name : name + ": " + reason;
  }
  return Outage{.start = *start, .end = Stamp::parse(incident, "resolvedAt"), .label = std::move(label)};
}

Connected UptimeRobotConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste an UptimeRobot API key.");
  const Json account = get("/user/me", key, {});
  const int64_t count = whole(account, "monitorsCount").value_or(0);
  return {.account = JsonAccess::string(account, "email").value_or("UptimeRobot"),
          .secrets = {{"key", key}},
          .meta = {},
          .note = "Key reads " + UptimeKit::monitors(count) + "."};
}

std::vector<RemoteProject> UptimeRobotConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = FormFields::required(ctx.secrets, "key", "The UptimeRobot key is missing.");
  const UptimeKit::Paged list = pages("/monitors", key, {{"limit", "200"}}, kListPages, ctx.stop);
  std::vector<RemoteProject> monitors;
  for (const Json& item : list.items) {
    if (const std::optional<int64_t> id = whole(item, "id")) {
      monitors.push_back(UptimeKit::monitorProject(
          std::to_string(*id), JsonAccess::string(item, "friendlyName"), JsonAccess::string(item, "url")));
    }
  }
  return UptimeKit::withAllMonitors(std::move(monitors));
}

std::optional<std::string> UptimeRobotConnector::dashboardURL(const ProjectRecord& project,
                                                              const SourceRecord&) const {
  std::string url = std::string(kDashboard) + "/monitors";
  if (project.externalId != "all") url += "/" + HTTP::encode(project.externalId);
  return url;
}

}  // namespace morvi
