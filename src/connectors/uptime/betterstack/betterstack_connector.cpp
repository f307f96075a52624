#include "connectors/uptime/betterstack/betterstack_connector.h"

#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi {
namespace {

constexpr int kListPages = 4;

ProviderInfo makeInfo() {
  ProviderInfo info;
  info.id = "betterstack";
  info.listing = 43;
  info.name = "Better Stack";
  info.connect = ConnectKind::key;
  info.blurb = "Uptime, incidents, downtime, monitors down and response time";
  info.metrics = {UptimeKit::metric("uptime", {"total"}), UptimeKit::metric("incidents", {"total", "series"}),
                  UptimeKit::metric("downtime", {"total", "series"}),
                  UptimeKit::metric("monitors_down", {"total", "realtime"}),
                  UptimeKit::metric("response_time", {"total"})};
  info.dimensions = {UptimeKit::recentIncidents()};
  info.fields = {{.id = "token", .label = "API token", .placeholder = "Paste the token", .secret = true}};
  info.limits = {.minIntervalMinutes = 3, .dailyQuota = std::nullopt, .daily = false};
  info.help =
      "In Better Stack open API tokens, Team-based tokens, pick your team and copy its token. Use a team "
      "token, "
      "not a global one, so it reaches one team only. Better Stack has no read-only token; Morvilane only "
      "reads "
      "with it.";
  info.realtime = true;
  return info;
}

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

}  // namespace

const ProviderInfo& BetterStackConnector::info() const {
  static const ProviderInfo built = makeInfo();
  return built;
}

UptimeKit::Paged BetterStackConnector::pages(const std::string& path, const std::string& token,
                                             const QueryItems& query, int maxPages,
                                             const std::stop_token& stop) {
  return UptimeKit::pages(kApi, std::string(kBase) + path, token, query, maxPages, nextPage, stop);
}

std::string BetterStackConnector::status(const Json& monitor) {
  return attribute(monitor, "status").value_or("");
}

std::optional<double> BetterStackConnector::sla(const std::string& monitorId, double start, double end,
                                                const std::string& token, const std::stop_token& stop) {
  const TimeZone tz = Days::currentZone();
  const Json reply = UptimeKit::getObject(
      kApi, std::string(kBase) + "/v2/monitors/" + HTTP::encode(monitorId) + "/sla", token,
      {{"from", Days::string(start, tz)}, {"to", Days::string(Days::add(-1, end, tz), tz)}}, stop);
  const Json* data = JsonAccess::dict(reply, "data");
  const Json* found = data ? attributes(*data) : nullptr;
  return found ? JsonAccess::number(*found, "availability") : std::nullopt;
}

std::optional<Outage> BetterStackConnector::outage(const Json& incident) {
  static const Json kNone = Json::object();
  const Json* found = attributes(incident);
  const Json& fields = found ? *found : kNone;
  const std::optional<double> start = Stamp::parse(fields, "started_at");
  if (!start) return std::nullopt;
  std::string label = JsonAccess::string(fields, "name").value_or("Incident");
  if (const auto cause = JsonAccess::string(fields, "cause"); cause && !cause->empty())
    label += ": " + *cause;
  return Outage{.start = *start, .end = Stamp::parse(fields, "resolved_at"), .label = std::move(label)};
}

Connected BetterStackConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::trimmed(fields, "token");
  if (token.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Better Stack API token.");
  const UptimeKit::Paged probe = pages("/v2/monitors", token, {{"per_page", "250"}}, 1);
  std::optional<std::string> team;
  if (!probe.items.empty()) team = attribute(probe.items.front(), "team_name");
  return {.account = team.value_or("Better Stack"),
          .secrets = {{"token", token}},
          .meta = {},
          .note = "Token reads " + UptimeKit::monitors(std::ssize(probe.items)) + "."};
}

std::vector<RemoteProject> BetterStackConnector::listProjects(const FetchContext& ctx) const {
  const std::string& token = FormFields::required(ctx.secrets, "token", "The Better Stack token is missing.");
  const UptimeKit::Paged list = pages("/v2/monitors", token, {{"per_page", "250"}}, kListPages, ctx.stop);
  std::vector<RemoteProject> monitors;
  for (const Json& item : list.items) {
    if (auto id = JsonAccess::string(item, "id")) {
      monitors.push_back(UptimeKit::monitorProject(std::move(*id), attribute(item, "pronounceable_name"),
                                                   attribute(item, "url")));
    }
  }
  return UptimeKit::withAllMonitors(std::move(monitors));
}

std::optional<std::string> BetterStackConnector::dashboardURL(const ProjectRecord& project,
                                                              const SourceRecord&) const {
  std::string url = std::string(kWebsite) + "/team/0/monitors";
  if (project.externalId != "all") url += "/" + HTTP::encode(project.externalId);
  return url;
}

}  // namespace morvi
