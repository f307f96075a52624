#include "connectors/uptime/betterstack/betterstack_connector.h"

#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "connectors/uptime/betterstack/betterstack_api.h"
#include "connectors/uptime/betterstack/betterstack_catalogue.h"
#include "core/model/morvi_error.h"
#include "core/support/days.h"
#include "core/support/json_access.h"

namespace morvi {
namespace betterstack {

constexpr int kListPages = 4;

}  // namespace betterstack

const ProviderInfo& BetterStackConnector::info() const {
  return catalogueOf<catalogue_text::betterstack>();
}

Connected BetterStackConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::filledIn(fields, "token", "Paste a Better Stack API token.");
  const UptimeKit::Paged probe = betterstack::monitors(token, 1);
  std::optional<std::string> team;
  if (!probe.items.empty()) team = betterstack::attribute(probe.items.front(), "team_name");
  return {.account = team.value_or("Better Stack"),
          .secrets = {{"token", token}},
          .meta = {},
          .note = "Token reads " + UptimeKit::monitors(std::ssize(probe.items)) + "."};
}

std::vector<RemoteProject> BetterStackConnector::listProjects(const FetchContext& ctx) const {
  const std::string& token = serviceSecret(ctx, "token", "Better Stack");
  const UptimeKit::Paged list = betterstack::monitors(token, betterstack::kListPages, ctx.stop);
  std::vector<RemoteProject> monitors;
  for (const Json& item : list.items) {
    if (auto id = JsonAccess::string(item, "id")) {
      monitors.push_back(UptimeKit::monitorProject(std::move(*id),
                                                   betterstack::attribute(item, "pronounceable_name"),
                                                   betterstack::attribute(item, "url")));
    }
  }
  CutNote::listing(ctx, list.partial, monitors.size(), std::nullopt, "monitors");
  return UptimeKit::withAllMonitors(std::move(monitors));
}

std::optional<std::string> BetterStackConnector::dashboardURL(const ProjectRecord& project,
                                                              const SourceRecord&) const {
  std::string url = std::string(betterstack::kWebsite) + "/team/0/monitors";
  if (project.externalId != "all") url += "/" + HTTP::encode(project.externalId);
  return url;
}

}  // namespace morvi
