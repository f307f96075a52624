#include "connectors/web_analytics/clarity/clarity_connector.h"

#include <algorithm>

#include "connectors/shared/bearer_auth.h"
#include "connectors/shared/catalogue.h"
#include "connectors/shared/form_fields.h"
#include "connectors/web_analytics/clarity/clarity_api.h"
#include "connectors/web_analytics/clarity/clarity_catalogue.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/numbers.h"

namespace morvi {
namespace clarity {

constexpr const char* kProjects = "https://clarity.microsoft.com/projects";

}  // namespace clarity

const ProviderInfo& ClarityConnector::info() const {
  return catalogueOf<catalogue_text::clarity>();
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
