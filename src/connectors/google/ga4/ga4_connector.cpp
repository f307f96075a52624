#include "connectors/google/ga4/ga4_connector.h"

#include "connectors/google/ga4/ga4_api.h"
#include "connectors/shared/metric_def.h"
#include "core/support/http.h"

namespace morvi::ga4 {

ProviderInfo makeInfo(bool firebase) {
  ProviderInfo info;
  info.id = firebase ? "firebase" : "ga4";
  info.listing = firebase ? 7 : 6;
  info.name = firebase ? "Firebase Analytics" : "Google Analytics";
  info.connect = ConnectKind::googleAccount;
  info.listsHosts = !firebase;
  info.blurb = firebase ? "App users, sessions, events and realtime, through the linked Analytics property"
                        : "Users, sessions, views, key events and realtime active users";
  info.metrics = {metric("users", "Users", MetricUnit::count, {"total", "series", "realtime"}),
                  dailyMetric("new_users", "New users"),
                  dailyMetric("sessions", "Sessions"),
                  dailyMetric("views", firebase ? "Screen views" : "Views"),
                  dailyMetric("events", "Events"),
                  dailyMetric("conversions", "Key events"),
                  dailyMetric("engagement_rate", "Engagement rate", MetricUnit::percent),
                  dailyMetric("revenue", "Revenue", MetricUnit::currency, {.sensitive = true})};
  info.dimensions = {
      {.id = "pages", .name = firebase ? "Top screens" : "Top pages", .metrics = {"views", "users"}},
      {.id = "countries", .name = "Countries", .metrics = {"users", "sessions"}},
      {.id = "sources", .name = "Traffic sources", .metrics = {"sessions", "users"}},
      {.id = "events", .name = "Events", .metrics = {"events", "users"}}};
  info.limits = {.minIntervalMinutes = 1, .dailyQuota = std::nullopt, .daily = false};
  info.help =
      "Sign in with Google and approve read-only access. Morvilane never changes anything in your account.";
  info.realtime = true;
  return info;
}

}  // namespace morvi::ga4

namespace morvi {

const ProviderInfo& GA4Connector::info() const {
  static const ProviderInfo analytics = ga4::makeInfo(false);
  static const ProviderInfo firebase = ga4::makeInfo(true);
  return firebase_ ? firebase : analytics;
}

const char* GA4Connector::serviceName() const {
  return firebase_ ? "Firebase" : "Google Analytics";
}

std::optional<std::string> GA4Connector::dashboardURL(const ProjectRecord& project,
                                                      const SourceRecord&) const {
  return std::string(ga4::kWebBase) + "/analytics/web/#/p" + HTTP::encode(project.externalId) +
         "/reports/intelligenthome";
}

}  // namespace morvi
