#include "connectors/analytics/amplitude/amplitude_connector.h"

#include "connectors/analytics/amplitude/amplitude_api.h"
#include "connectors/analytics/amplitude/amplitude_catalogue.h"
#include "connectors/analytics/analytics_kit.h"
#include "connectors/shared/basic_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {

const ProviderInfo& AmplitudeConnector::info() const {
  return catalogueOf<catalogue_text::amplitude>();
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
