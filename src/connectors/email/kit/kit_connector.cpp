#include "connectors/email/kit/kit_connector.h"

#include <utility>

#include "connectors/email/email_history.h"
#include "connectors/email/kit/kit_api.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/metric_def.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace kit {

ProviderInfo makeInfo() {
  return {
      .id = "convertkit",
      .name = "Kit (ConvertKit)",
      .connect = ConnectKind::key,
      .listing = 36,
      .blurb = "Subscribers, daily growth and cancellations, and broadcast opens and clicks",
      .metrics =
          {
              stateMetric("subscribers", "Active subscribers"),
              dailyMetric("new_subscribers", "New subscribers"),
              dailyMetric("unsubscribes", "Cancellations"),
              dailyMetric("net_subscribers", "Net new subscribers"),
              dailyMetric("sent", "Broadcast recipients"),
              dailyMetric("opens", "Broadcast opens"),
              dailyMetric("clicks", "Broadcast clicks"),
              dailyMetric("open_rate", "Broadcast open rate", MetricUnit::percent),
          },
      .dimensions = {{.id = "broadcasts", .name = "Top broadcasts", .metrics = {"opens", "clicks", "sent"}}},
      .limits = {.minIntervalMinutes = 10, .dailyQuota = std::nullopt, .daily = false},
      .fields = {{.id = "key",
                  .label = "API key (v4)",
                  .placeholder = "Paste the key",
                  .secret = true,
                  .optional = false}},
      .help =
          "In Kit open Settings, Developer, and under API keys choose Add a new key (a v4 key, not the older "
          "v3 key or secret). Kit keys have no read-only option; Morvilane only ever reads with it. Growth "
          "days follow your Kit sending time zone, and Kit does not give a click rate the app can check, so "
          "only clicks are shown.",
      .realtime = false};
}

}  // namespace kit

const ProviderInfo& KitConnector::info() const {
  static const ProviderInfo info = kit::makeInfo();
  return info;
}

Connected KitConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  if (key.empty()) throw MorviError(MorviError::Kind::invalid, "Paste a Kit API key.");
  const Json reply = kit::get("/account", key, {});
  std::optional<std::string> account;
  if (const Json* holder = JsonAccess::dict(reply, "account")) {
    account = JsonAccess::string(*holder, "name");
    if (!account) account = JsonAccess::string(*holder, "primary_email_address");
  }
  if (!account) {
    if (const Json* user = JsonAccess::dict(reply, "user")) account = JsonAccess::string(*user, "email");
  }
  return {.account = account.value_or("Kit"), .secrets = {{"key", key}}, .meta = {}, .note = "Key works."};
}

std::vector<RemoteProject> KitConnector::listProjects(const FetchContext& ctx) const {
  return {{.externalId = "account", .name = ctx.source.account, .detail = "Kit account", .meta = {}}};
}

std::optional<std::string> KitConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return "https://app.kit.com";
}

}  // namespace morvi
