#include "connectors/web_analytics/clarity/clarity_connector.h"

#include <algorithm>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/form_fields.h"
#include "connectors/shared/metric_def.h"
#include "connectors/web_analytics/clarity/clarity_api.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/numbers.h"

namespace morvi {
namespace clarity {

constexpr const char* kProjects = "https://clarity.microsoft.com/projects";

ProviderInfo makeInfo() {
  const MetricTraits lower{.lowerIsBetter = true};
  return {.id = "clarity",
          .name = "Microsoft Clarity",
          .connect = ConnectKind::key,
          .listing = 10,
          .blurb = "Sessions, engagement and frustration signals, as a daily snapshot",
          .metrics = {dailyMetric("sessions", "Sessions"), dailyMetric("users", "Users"),
                      dailyMetric("pages_per_session", "Pages per session"),
                      dailyMetric("scroll_depth", "Scroll depth", MetricUnit::percent),
                      dailyMetric("active_time", "Active time", MetricUnit::duration),
                      dailyMetric("rage_clicks", "Rage click sessions", MetricUnit::percent, lower),
                      dailyMetric("dead_clicks", "Dead click sessions", MetricUnit::percent, lower),
                      dailyMetric("quickbacks", "Quick back sessions", MetricUnit::percent, lower),
                      dailyMetric("script_errors", "Script error sessions", MetricUnit::percent, lower)},
          .dimensions = {{.id = "pages", .name = "Popular pages", .metrics = {"sessions"}},
                         {.id = "countries", .name = "Countries", .metrics = {"sessions"}},
                         {.id = "sources", .name = "Referrers", .metrics = {"sessions"}}},
          .limits = {.minIntervalMinutes = 360, .dailyQuota = 10, .daily = true},
          .fields = {{.id = "name", .label = "Project name", .placeholder = "My site"},
                     {.id = "token", .label = "API token", .placeholder = "Paste the token", .secret = true}},
          .help =
              "In Clarity open your project, then Settings, Data Export, Generate new API token. Clarity "
              "allows 10 requests a day, so these widgets refresh four times a day.",
          .realtime = false};
}

}  // namespace clarity

const ProviderInfo& ClarityConnector::info() const {
  static const ProviderInfo built = clarity::makeInfo();
  return built;
}

Connected ClarityConnector::connect(const StringMap& fields) const {
  const std::string token = FormFields::trimmed(fields, "token");
  const std::string name(FormFields::trimBlanks(FormFields::entry(fields, "name")));
  if (token.empty()) throw MorviError(MorviError::Kind::invalid, "Paste the API token from Clarity.");
  const std::vector<Json> first = clarity::exportData(token, 1);
  const double at = systemClock()();
  return {.account = name.empty() ? "Clarity project" : name,
          .secrets = {{"token", token},
                      {"first", Json(first).dump(-1, ' ', false, Json::error_handler_t::replace)},
                      {"firstAt", Numbers::formatDouble(at)}},
          .meta = {},
          .note = "Token works. Clarity data refreshes four times a day."};
}

std::vector<RemoteProject> ClarityConnector::listProjects(const FetchContext& ctx) const {
  return {{.externalId = "project",
           .name = ctx.source.account,
           .detail = "One token covers one Clarity project",
           .meta = {}}};
}

std::optional<std::string> ClarityConnector::dashboardURL(const ProjectRecord&, const SourceRecord&) const {
  return clarity::kProjects;
}

}  // namespace morvi
