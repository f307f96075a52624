#pragma once

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "connectors/social/social_history.h"
#include "core/engine/connector.h"

namespace morvi {

// Followers, insights and top posts of one Instagram professional account, read with an Instagram
// login user token that Morvilane renews weekly. Secrets: "token", "refreshed_at" and, after a
// renewal, "expiry"; source metadata "user_id" and "username".
class InstagramConnector : public Connector {
 public:
  // The provider's name in logs and error messages.
  static constexpr const char* kName = "Instagram";
  static constexpr const char* kBase = "https://graph.instagram.com";
  static constexpr const char* kVersion = "/v27.0";
  static constexpr const char* kWebsite = "https://www.instagram.com";

  const ProviderInfo& info() const override;
  Connected connect(const StringMap& fields) const override;
  std::vector<RemoteProject> listProjects(const FetchContext& ctx) const override;
  std::map<std::string, QueryResult> fetch(const ProjectRecord& project, const std::vector<Query>& queries,
                                           const FetchContext& ctx) const override;
  std::optional<std::string> dashboardURL(const ProjectRecord& project,
                                          const SourceRecord& source) const override;

  // Metric id to the profile field holding the account's current count.
  static const std::map<std::string, std::string>& stateFields();
  // Metric id to the insight name of the insights request.
  static const std::map<std::string, std::string>& insights();
  // The metrics that count distinct accounts, whose sums over several blocks count some twice.
  static const std::set<std::string>& unique();

  // The account's profile object.
  static Json profile(const std::string& token, const std::stop_token& stop = {});
  // The token to use now, renewed first when it is a week old (at most one attempt a day).
  static std::string token(const FetchContext& ctx);
  // The account's insight totals from `start` to `end` (exclusive), asked in 30-day blocks.
  static std::map<std::string, double> totals(const std::string& token,
                                              const std::vector<std::string>& metrics, double start,
                                              double end, const std::stop_token& stop = {});
  // The latest (at most 50) media as posts with "likes" and "comments".
  static std::vector<SocialPost> media(const std::string& token, const std::stop_token& stop = {});
};

}  // namespace morvi
