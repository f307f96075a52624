#include "connectors/analytics/amplitude/amplitude_connector.h"

#include "connectors/analytics/amplitude/amplitude_api.h"
#include "connectors/analytics/analytics_kit.h"
#include "connectors/shared/basic_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/metric_def.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace amplitude {

ProviderInfo makeInfo() {
  const std::vector<std::string> daily{"total", "series"};
  return {.id = "amplitude",
          .name = "Amplitude",
          .connect = ConnectKind::key,
          .listing = 16,
          .blurb = "Active users, new users, session length, event totals and top events",
          .metrics = {dailyMetric("visitors", "Active users"), dailyMetric("new_users", "New users"),
                      dailyMetric("events", "Events"),
                      dailyMetric("visit_duration", "Average session length", MetricUnit::duration),
                      dailyMetric("sessions_per_user", "Sessions per user")},
          .dimensions = {{.id = "events", .name = "Top events this week", .metrics = {"events"}}},
          .limits = {.minIntervalMinutes = 10, .dailyQuota = std::nullopt, .daily = false},
          .fields =
              {{.id = "key", .label = "API key", .placeholder = "Paste the API key"},
               {.id = "secret", .label = "Secret key", .placeholder = "Paste the secret key", .secret = true},
               {.id = "region", .label = "Region", .placeholder = "US or EU", .optional = true}},
          .help =
              "In Amplitude open Settings, Projects, pick the project and on its General tab copy the API "
              "key and the Secret key. The pair reads that one project's dashboards and nothing else. "
              "Amplitude's API has no total session count and its top events always cover the current week.",
          .realtime = false};
}

}  // namespace amplitude

const ProviderInfo& AmplitudeConnector::info() const {
  static const ProviderInfo built = amplitude::makeInfo();
  return built;
}

Connected AmplitudeConnector::connect(const StringMap& fields) const {
  const std::string key = FormFields::trimmed(fields, "key");
  const std::string secret = FormFields::trimmed(fields, "secret");
  const std::string region = AnalyticsKit::region(FormFields::trimmed(fields, "region"));
  if (key.empty() || secret.empty()) {
    throw MorviError(MorviError::Kind::invalid, "Add the project's API key and its secret key.");
  }
  if (!amplitude::host(region)) throw MorviError(MorviError::Kind::invalid, "The region is US or EU.");

  const StringMap meta{{"region", region}};
  const StringMap secrets{{"key", key}, {"secret", secret}};
  const Json reply = amplitude::get(meta, secrets, "/events/list", {});
  const size_t count = JsonAccess::array(reply, "data").size();
  return {
      .account = std::string("Amplitude project (") + (amplitude::isEU(region) ? "EU" : "US") + ")",
      .secrets = secrets,
      .meta = meta,
      .note = "Keys work. " + std::to_string(count) + " event type" + (count == 1 ? "" : "s") + " visible."};
}

std::vector<RemoteProject> AmplitudeConnector::listProjects(const FetchContext&) const {
  return {{.externalId = "project", .name = "Amplitude project", .detail = "", .meta = {}}};
}

std::optional<std::string> AmplitudeConnector::dashboardURL(const ProjectRecord&,
                                                            const SourceRecord& source) const {
  return amplitude::host(FormFields::entry(source.meta, "region")) ==
                 std::optional<std::string>(amplitude::kEU)
             ? amplitude::kEUApp
             : amplitude::kUSApp;
}

}  // namespace morvi
