#include "connectors/google/ga4/ga4_connector.h"

#include "connectors/google/ga4/firebase_catalogue.h"
#include "connectors/google/ga4/ga4_api.h"
#include "connectors/google/ga4/ga4_catalogue.h"
#include "connectors/shared/catalogue.h"
#include "core/support/http.h"

namespace morvi {

const ProviderInfo& GA4Connector::info() const {
  return firebase_ ? catalogueOf<catalogue_text::firebase>() : catalogueOf<catalogue_text::ga4>();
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
