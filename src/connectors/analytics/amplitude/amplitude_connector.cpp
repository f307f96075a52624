#include "connectors/analytics/amplitude/amplitude_connector.h"

#include "connectors/analytics/amplitude/amplitude_api.h"
#include "connectors/analytics/analytics_kit.h"
#include "connectors/shared/basic_auth.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace amplitude {

ProviderInfo makeInfo() {
  const std::vector<std::string> daily{"total", "series"};
  ProviderInfo info;
  info.id = "amplitude";
  info.listing = 16;
  info.name = "Amplitude";
  info.connect = ConnectKind::key;
  info.blurb = "Active users, new users, session length, event totals and top events";
  info.metrics = {
      {.id = "visitors", .name = "Active users", .unit = MetricUnit::count, .kinds = daily},
      {.id = "new_users", .name = "New users", .unit = MetricUnit::count, .kinds = daily},
      {.id = "events", .name = "Events", .unit = MetricUnit::count, .kinds = daily},
      {.id = "visit_duration",
       .name = "Average session length",
       .unit = MetricUnit::duration,
       .kinds = daily},
      {.id = "sessions_per_user", .name = "Sessions per user", .unit = MetricUnit::count, .kinds = daily}};
  info.dimensions = {{.id = "events", .name = "Top events this week", .metrics = {"events"}}};
  info.limits = {.minIntervalMinutes = 10, .dailyQuota = std::nullopt, .daily = false};
  info.fields = {
      {.id = "key", .label = "API key", .placeholder = "Paste the API key"},
      {.id = "secret", .label = "Secret key", .placeholder = "Paste the secret key", .secret = true},
      {.id = "region", .label = "Region", .placeholder = "US or EU", .optional = true}};
  info.help =
      "In Amplitude open Settings, Projects, pick the project and on its General tab copy the API key and "
      "the Secret "
      "key. The pair reads that one project's dashboards and nothing else. Amplitude's API has no total "
      "session count "
      "and its top events always cover the current week.";
  info.realtime = false;
  return info;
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
