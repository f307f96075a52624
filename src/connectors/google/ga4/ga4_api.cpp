#include "connectors/google/ga4/ga4_api.h"

#include "core/support/http.h"

namespace morvi::ga4 {

std::string property(const char* base, const std::string& externalId) {
  return std::string(base) + "/properties/" + HTTP::encode(externalId);
}

const StringMap& metricNames() {
  static const StringMap names{{"users", "activeUsers"},
                               {"new_users", "newUsers"},
                               {"sessions", "sessions"},
                               {"views", "screenPageViews"},
                               {"events", "eventCount"},
                               {"conversions", "keyEvents"},
                               {"engagement_rate", "engagementRate"},
                               {"revenue", "totalRevenue"}};
  return names;
}

}  // namespace morvi::ga4
