#include "connectors/analytics/mixpanel/mixpanel_connector.h"

#include <algorithm>

#include "connectors/analytics/analytics_kit.h"
#include "connectors/analytics/mixpanel/mixpanel_api.h"
#include "connectors/analytics/mixpanel/mixpanel_catalogue.h"
#include "connectors/shared/basic_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace mixpanel {

// Only ASCII digits: the id goes into every request and the dashboard address.
bool isProjectId(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace mixpanel

const ProviderInfo& MixpanelConnector::info() const {
  return catalogueOf<catalogue_text::mixpanel>();
}

Connected MixpanelConnector::connect(const StringMap& fields) const {
  const std::string username = FormFields::trimmed(fields, "username");
  const std::string secret = FormFields::trimmed(fields, "secret");
  const std::string project = FormFields::trimmed(fields, "project");
  const std::string region = AnalyticsKit::region(FormFields::trimmed(fields, "region"));
  if (username.empty() || secret.empty()) {
    throw MorviError(MorviError::Kind::invalid, "Add the service account username and its secret.");
  }
  if (!mixpanel::isProjectId(project))
    throw MorviError(MorviError::Kind::invalid, "A Mixpanel project ID is a number, like 1234567.");
  if (!mixpanel::host(region)) throw MorviError(MorviError::Kind::invalid, "The region is US, EU or India.");

  const StringMap meta{
      {"project", project}, {"region", region}, {"event", FormFields::trimmed(fields, "event")}};
  const StringMap secrets{{"username", username}, {"secret", secret}};
  const bool anyEvent = !mixpanel::names(meta, secrets).empty();
  return {.account = "Mixpanel project " + project,
          .secrets = secrets,
          .meta = meta,
          .note = anyEvent ? "Service account can query this project."
                           : "Connected. This project has no events yet."};
}

std::vector<RemoteProject> MixpanelConnector::listProjects(const FetchContext& ctx) const {
  const std::string project(FormFields::entry(ctx.source.meta, "project"));
  if (project.empty()) return {};
  return {{.externalId = project, .name = "Project " + project, .detail = "", .meta = {}}};
}

std::optional<std::string> MixpanelConnector::dashboardURL(const ProjectRecord& project,
                                                           const SourceRecord& source) const {
  return mixpanel::baseFor(source.meta) + "/project/" + HTTP::encode(project.externalId);
}

}  // namespace morvi
