#include "connectors/uptime/uptimerobot/uptimerobot_connector.h"

#include <algorithm>

#include "connectors/shared/catalogue.h"
#include "connectors/shared/cut_note.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/required_secret.h"
#include "connectors/uptime/uptimerobot/uptimerobot_api.h"
#include "connectors/uptime/uptimerobot/uptimerobot_catalogue.h"
#include "core/model/morvi_error.h"
#include "core/support/http_address.h"
#include "core/support/http_ascii.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"

namespace morvi {
namespace uptimerobot {

constexpr int kListPages = 5;

std::optional<int64_t> whole(const Json& object, std::string_view key) {
  const std::optional<double> number = JsonAccess::number(object, key);
  return number ? Numbers::toInt64(*number) : std::nullopt;
}

}  // namespace uptimerobot

const ProviderInfo& UptimeRobotConnector::info() const {
  return catalogueOf<catalogue_text::uptimerobot>();
}

Connected UptimeRobotConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::filledIn(fields, "key", "Paste an UptimeRobot API key.");
  const Json account = uptimerobot::get("/user/me", key, {});
  const int64_t count = uptimerobot::whole(account, "monitorsCount").value_or(0);
  return {.account = JsonAccess::string(account, "email").value_or("UptimeRobot"),
          .secrets = {{"key", key}},
          .meta = {},
          .note = "Key reads " + UptimeKit::monitors(count) + "."};
}

std::vector<RemoteProject> UptimeRobotConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", "UptimeRobot");
  const UptimeKit::Paged list = uptimerobot::monitors(key, {}, uptimerobot::kListPages, ctx.stop);
  std::vector<RemoteProject> monitors;
  for (const Json& item : list.items) {
    if (const std::optional<int64_t> id = uptimerobot::whole(item, "id")) {
      monitors.push_back(UptimeKit::monitorProject(
          std::to_string(*id), JsonAccess::string(item, "friendlyName"), JsonAccess::string(item, "url")));
    }
  }
  CutNote::listing(ctx, list.partial, monitors.size(), std::nullopt, "monitors");
  return UptimeKit::withAllMonitors(std::move(monitors));
}

std::optional<std::string> UptimeRobotConnector::dashboardURL(const ProjectRecord& project,
                                                              const SourceRecord&) const {
  std::string url = std::string(uptimerobot::kDashboard) + "/monitors";
  if (project.externalId != "all") url += "/" + HTTP::encode(project.externalId);
  return url;
}

}  // namespace morvi
