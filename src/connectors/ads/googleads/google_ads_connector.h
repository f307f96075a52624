#pragma once

// Google Ads accounts read through the Google Ads REST API with the user's Google sign-in; no
// developer token. A project is one customer, its external id the customer id in digits; its
// metadata holds "currency", "timeZone" and, for an account reached below a manager account,
// "loginCustomerId" (the manager's id, sent with every search of the account).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/ads/ads_daily.h"
#include "connectors/shared/google_request.h"
#include "core/engine/connector.h"

namespace morvi {

class GoogleAdsConnector : public Connector {
 public:
  static constexpr const char* kAPI = "https://googleads.googleapis.com";
  static constexpr const char* kVersion = "/v26";
  static constexpr const char* kWeb = "https://ads.google.com";
  static constexpr const char* kService = "Google Ads";

  const ProviderInfo& info() const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  static const std::map<std::string, AdsDaily::Ratio>& ratios();
  // Metric id → its member inside a report row's "metrics" object.
  static const std::map<std::string, std::string>& fields();
  // Metric id → the query-language field a campaign list selects and sorts by.
  static const std::map<std::string, std::string>& orderBy();

  // The ASCII digits of the text, in order.
  static std::string digits(std::string_view text);
  // A ten-character id in groups of three, three and four ("123-456-7890"); any other unchanged.
  static std::string dashed(const std::string& id);

  // Sends with the bearer and, when `login` is not empty, the "login-customer-id" header. Returns a
  // 2xx reply; any other status throws the MorviError Google Ads' error envelope maps to.
  static HTTPResponse call(const GoogleRequester& google, const std::string& method,
                           const std::string& address, const std::optional<std::string>& login,
                           const std::optional<Json>& json);
  // The result rows of a search stream of the customer; an unexpected reply shape gives none.
  static std::vector<Json> search(const GoogleRequester& google, const std::string& customer,
                                  const std::optional<std::string>& login, const std::string& query);
};

}  // namespace morvi
