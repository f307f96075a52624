#include "connectors/ai/cursor/cursor_connector.h"

#include <algorithm>

#include "connectors/ai/ai_source.h"
#include "connectors/ai/cursor/cursor_api.h"
#include "connectors/ai/cursor/cursor_spend.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/metric_def.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi::cursor {

ProviderInfo makeInfo() {
  return {
      .id = "cursor",
      .name = "Cursor",
      .connect = ConnectKind::key,
      .listing = 5,
      .blurb = "Team requests, accepted lines and tabs by day, active members, spend this billing cycle",
      .metrics =
          {
              dailyMetric("messages", "Requests"),
              dailyMetric("agent_requests", "Agent requests"),
              dailyMetric("chat_requests", "Chat requests"),
              dailyMetric("tabs_accepted", "Tabs accepted"),
              dailyMetric("lines_accepted", "Lines accepted"),
              dailyMetric("active_users", "Active members"),
              stateMetric("cycle_spend", "Spend this cycle", MetricUnit::currency, {.sensitive = true}),
              stateMetric("on_demand_spend", "On-demand spend this cycle", MetricUnit::currency,
                          {.sensitive = true}),
          },
      .dimensions = {{.id = "members", .name = "By member", .metrics = {"messages", "cycle_spend"}}},
      .limits = {.minIntervalMinutes = 60},
      .fields = {{.id = "key", .label = "Admin API key", .placeholder = "Paste the key", .secret = true}},
      .help = std::string("A team admin creates the key at ") + kDashboard +
              " under API Keys, New API Key. Cursor offers this Admin API to teams only (its docs list it "
              "under Enterprise teams) and has no usage API for individual accounts, so a personal Pro plan "
              "cannot connect. Usage is aggregated hourly and spend covers the current billing cycle.",
  };
}

std::string membersNote(size_t count) {
  return "Key works: " + std::to_string(count) + " team member" + (count == 1 ? "" : "s") + ".";
}

}  // namespace morvi::cursor

namespace morvi {

const ProviderInfo& CursorConnector::info() const {
  static const ProviderInfo built = cursor::makeInfo();
  return built;
}

Connected CursorConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Cursor Admin API key.");

  const Json reply = cursor::request("/teams/members", key, std::nullopt, {});
  const auto members = JsonAccess::array(reply, "teamMembers");
  const auto current = std::ranges::count_if(members, [](const Json& member) {
    const auto removed = member.find("isRemoved");
    return !(removed != member.end() && removed->is_boolean() && removed->get<bool>());
  });
  return {.account = "Cursor team",
          .secrets = {{"key", key}},
          .meta = {},
          .note = cursor::membersNote(static_cast<size_t>(current))};
}

std::vector<RemoteProject> CursorConnector::listProjects(const FetchContext&) const {
  return {domainProject("team", "Cursor team", "Whole team", cursor::kDomain)};
}

std::optional<std::string> CursorConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return cursor::kDashboard;
}

}  // namespace morvi
