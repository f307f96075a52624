#include "connectors/email/beehiiv/beehiiv_connector.h"

#include <utility>

#include "connectors/email/beehiiv/beehiiv_api.h"
#include "connectors/email/email_history.h"
#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/metric_def.h"
#include "connectors/shared/required_secret.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace beehiiv {

ProviderInfo makeInfo() {
  return {
      .id = "beehiiv",
      .name = "Beehiiv",
      .connect = ConnectKind::key,
      .listing = 35,
      .blurb = "Newsletter subscribers, new subscriptions and post opens and clicks, per publication",
      .metrics =
          {
              stateMetric("subscribers", "Active subscribers"),
              dailyMetric("new_subscribers", "New subscriptions"),
              dailyMetric("sent", "Post emails sent"),
              dailyMetric("delivered", "Post emails delivered"),
              dailyMetric("opens", "Unique opens"),
              dailyMetric("clicks", "Unique clicks"),
              dailyMetric("unsubscribes", "Unsubscribes from posts"),
              dailyMetric("open_rate", "Open rate", MetricUnit::percent),
              dailyMetric("click_rate", "Click rate", MetricUnit::percent),
          },
      .dimensions = {{.id = "posts", .name = "Top posts", .metrics = {"opens", "clicks", "sent"}}},
      .limits = {.minIntervalMinutes = 10, .dailyQuota = std::nullopt, .daily = false},
      .fields = {{.id = "key",
                  .label = "API key",
                  .placeholder = "Paste the key",
                  .secret = true,
                  .optional = false}},
      .help =
          "In Beehiiv open Settings, then API under Workspace settings, and choose Create new API key. You "
          "can limit the key to the publications you want to track. Beehiiv keys have no read-only option; "
          "Morvilane only ever reads with it. Post numbers count on the day a post was published.",
      .realtime = false};
}

}  // namespace beehiiv

const ProviderInfo& BeehiivConnector::info() const {
  static const ProviderInfo info = beehiiv::makeInfo();
  return info;
}

Connected BeehiivConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Beehiiv API key.");
  const std::vector<Json> found = beehiiv::publications(key);
  if (found.empty()) throw MorviError(MorviError::Kind::auth, "This key cannot see any Beehiiv publication.");
  auto account = JsonAccess::string(found.front(), "organization_name");
  if (!account) account = JsonAccess::string(found.front(), "name");
  return {.account = account.value_or("Beehiiv"),
          .secrets = {{"key", key}},
          .meta = {},
          .note = "Key works. " + std::to_string(found.size()) + " publication" +
                  (found.size() == 1 ? "" : "s") + " found."};
}

std::vector<RemoteProject> BeehiivConnector::listProjects(const FetchContext& ctx) const {
  const std::string& key = serviceSecret(ctx, "key", beehiiv::kName);
  std::vector<RemoteProject> projects;
  for (const Json& publication : beehiiv::publications(key, ctx.stop)) {
    const auto id = JsonAccess::string(publication, "id");
    if (!id) continue;
    projects.push_back({.externalId = *id,
                        .name = JsonAccess::string(publication, "name").value_or("Publication"),
                        .detail = JsonAccess::string(publication, "organization_name").value_or(""),
                        .meta = {}});
  }
  return projects;
}

std::optional<std::string> BeehiivConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://app.beehiiv.com";
}

}  // namespace morvi
